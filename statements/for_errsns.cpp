// Queries of the last I/O error: ERRSNS, GERROR, PERROR, the message-text
// query, and the reports of the uninitialised-variable check.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/for_diags.h"
#include "core/for_msgtab.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_units.h"
#include "lub.h"
#include "platform/fast_mem.h"
#include "records/for_io_return.h"


namespace {

using namespace kst;

// A private copy of the thread's record. The words are error, system error, status, unit and
// condition, and the functions here index them in that order.
struct LastError {
    int32_t words[5];
    char spec[64];
};


// Read until two reads agree, so a store from a signal handler in between
// is never seen half done.
bool read_record(LastError &out) {
    threadstor *ts = kst::diag::error_record();
    if (!ts) return false;
    volatile const int32_t *w = ts->last_error;
    volatile const char *t = ts->last_error_text;
    for (;;) {
        for (int i = 0; i < 5; ++i) out.words[i] = w[i];
        for (int i = 0; i < 64; ++i) out.spec[i] = t[i];
        bool same = true;
        for (int i = 0; i < 5; ++i) same = same && out.words[i] == w[i];
        for (int i = 0; i < 64; ++i) same = same && out.spec[i] == t[i];
        if (same) break;
    }
    // Whatever the record held, the last byte is overwritten so that spec can be used as a C
    // string.
    out.spec[63] = 0;
    return true;
}

void store_words(const int32_t words[5]) {
    if (threadstor *ts = kst::diag::error_record()) kst::diag::store_last_error(ts, words, nullptr);
}

// Copies at most length characters and fills the rest with NULs.
void copy_nul_filled(char *buffer, size_t length, const char *text) {
    // A text as long as the buffer or longer leaves no NUL at all: "abcdef" into 4 bytes gives
    // "abcd". Callers must go by the length and not use strlen.
    size_t n = std::strlen(text);
    if (n > length) n = length;
    platform::fast_memcpy(buffer, text, n);
    platform::fast_memset(buffer + n, 0, length - n);
}

bool unhelpful_system_text(const char *s) {
    // These are prefixes, so "Unknown error 999" matches too. for_gerror_i then falls back to the
    // runtime's own message for the error number.
    static constexpr const char *kTexts[] = {"Unknown error", "Undefined error", "Success", "No error"};
    for (const char *p : kTexts)
        if (std::strncmp(s, p, std::strlen(p)) == 0) return true;
    return false;
}

// Holds the text when allocation has failed; one per thread, so that two threads do not overwrite
// each other.
thread_local char tmp_buf[256];

}  // namespace

extern "C" {

KST_API void for_errsns(int32_t *error, int32_t *syserr, int32_t *status, int32_t *unit,
                        int32_t *condition) {
    LastError e;
    if (!read_record(e)) return;
    // Only the low 16 bits are given, without sign: 65565 reads as 29 and -1 as 65535.
    if (error) *error = static_cast<int32_t>(static_cast<uint16_t>(e.words[0]));
    if (syserr) *syserr = e.words[1];
    if (status) *status = e.words[2];
    if (unit) *unit = e.words[3];
    if (condition) *condition = e.words[4];
    // The query consumes the error: a second call gives zeros until another error is stored.
    static constexpr int32_t kZero[5] = {};
    store_words(kZero);
}

KST_API void for_errsns_w(int16_t *error, int16_t *syserr, int16_t *status, int16_t *unit,
                          int16_t *condition) {
    LastError e;
    if (!read_record(e)) return;
    int16_t *out[5] = {error, syserr, status, unit, condition};
    // Each word is cut to 16 bits, so 70000 arrives as 4464; a null pointer skips that one word.
    for (int i = 0; i < 5; ++i)
        if (out[i]) *out[i] = static_cast<int16_t>(e.words[i]);
    static constexpr int32_t kZero[5] = {};
    store_words(kZero);
}

KST_API void for_errsns_load(int32_t error, int32_t syserr, int32_t status, int32_t unit,
                             int32_t condition) {
    const int32_t words[5] = {error, syserr, status, unit, condition};
    store_words(words);
}

// GERROR's text, NUL-filled after it.
void for_gerror_i(char *buffer, int length) {
    if (length < 0) length = 0;
    const size_t len = static_cast<size_t>(length);
    LastError e;
    if (!read_record(e)) {
        platform::fast_memset(buffer, 0, len);
        return;
    }
    // The system's text wins over the runtime's message when strerror has something specific to
    // say; otherwise control goes on with words[0].
    if (e.words[1] != 0) {
        const char *sys = std::strerror(e.words[1]);
        if (!unhelpful_system_text(sys)) {
            copy_nul_filled(buffer, len, sys);
            return;
        }
    }
    // With no error stored the answer is all NULs, which for_gerror_ turns into blanks.
    if (e.words[0] == 0 && e.words[1] == 0) {
        platform::fast_memset(buffer, 0, len);
        return;
    }
    const int n = e.words[0];
    const int unit = e.words[3];
    void *name_mem = nullptr;
    void *text_mem = nullptr;
    constexpr size_t kNameRoom = 4097, kTextRoom = 4229 + 4097 + 80;
    // The second block is asked for only when the first was obtained, so on failure the name block
    // is the one to free.
    if (for__get_vm(kNameRoom, 0, &name_mem) != 0 || !name_mem ||
        for__get_vm(kTextRoom, 0, &text_mem) != 0 || !text_mem) {
        if (name_mem) for__free_vm(name_mem);
        msg::Text m = msg::lookup(FOR_MSG_INSUFFICIENT_MEMORY_TO_ALLOCATE_FORTRAN_RTL_MESSAGE_501, false);
        std::snprintf(tmp_buf, sizeof tmp_buf, "%s\n", m.text ? m.text : "");
        copy_nul_filled(buffer, len, tmp_buf);
        return;
    }
    char *name = static_cast<char *>(name_mem);
    // A unit that cannot be acquired or has no file name leaves this empty string for
    // format_unit_message.
    name[0] = 0;
    lub *b = nullptr;
    if (for__acquire_lun(unit, &b, nullptr, FOR_STMT_GERROR) == 0 && b) {
        if (b->lub_a_filename && b->lub_w_filename_len != 0) for__strlcpy(name, b->lub_a_filename, kNameRoom);
        for__release_lun(unit);
    }
    char *text = static_cast<char *>(text_mem);
    msg::Text t = msg::lookup(n, true);
    if (!t.found) {
        msg::Text nf = msg::lookup(FOR_MSG_MESSAGE_NOT_FOUND, false);
        for__strlcpy(text, nf.text ? nf.text : "", kTextRoom);
    } else {
        // Other messages get a null specifier even if the record holds one.
        const bool spec = (n == FOR_MSG_INCORRECT_SPECIFIER_FOR_CONNECTED_FILE || n == FOR_MSG_INCORRECT_SPECIFIER_VALUE_FOR_CONNECTED_FILE) && e.spec[0];
        diag::format_unit_message(text, kTextRoom, n, spec ? e.spec : nullptr, unit, name);
    }
    copy_nul_filled(buffer, len, text);
    for__free_vm(text_mem);
    for__free_vm(name_mem);
}

KST_API void for_gerror_(char *variable, int length) {
    if (length <= 0) return;
    for_gerror_i(variable, length);
    // for_gerror_i fills the rest with NULs where Fortran wants blanks, so everything from the
    // first NUL on is overwritten. No NUL means the text filled the variable and nothing is left
    // to pad.
    char *nul = static_cast<char *>(std::memchr(variable, 0, static_cast<size_t>(length)));
    if (nul) platform::fast_memset(nul, ' ', static_cast<size_t>(variable + length - nul));
}

KST_API void for_perror_(const char *text, int length) {
    if (length < 0) length = 0;
    constexpr size_t kRoom = 4229;
    char gerror[kRoom];
    for_gerror_i(gerror, static_cast<int>(kRoom));
    // Counted back from the end because a full buffer has no terminator; one pass drops the NUL
    // fill, trailing blanks and line ends.
    size_t t = kRoom;
    while (t > 0 && (gerror[t - 1] == 0 || gerror[t - 1] == ' ' || gerror[t - 1] == '\n' || gerror[t - 1] == '\r'))
        --t;
    size_t k = 0;
    if (length > 0 && text) {
        const void *nul = std::memchr(text, 0, static_cast<size_t>(length));
        k = nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : static_cast<size_t>(length);
    }
    // A 3-character text and a 10-character message give 3 + 2 + 10 = 15, plus one byte for the
    // NUL. The 2 depends on length, not on k, and must match the test that writes the colon and
    // blank.
    const size_t total = k + (length != 0 ? 2 : 0) + t;
    void *mem = nullptr;
    for__get_vm(static_cast<int64_t>(total + 1), 0, &mem);
    diag::redirect_stderr_once();
    if (!mem) {
        std::fprintf(stderr, "%.*s : %.*s\n ", static_cast<int>(k), text ? text : "", static_cast<int>(t), gerror);
        msg::Text m = msg::lookup(FOR_MSG_INSUFFICIENT_MEMORY_TO_ALLOCATE_FORTRAN_RTL_MESSAGE_501, false);
        std::fprintf(stderr, "%s\n", m.text ? m.text : "");
        return;
    }
    char *rec = static_cast<char *>(mem);
    size_t at = 0;
    if (k) platform::fast_memcpy(rec, text, k);
    at = k;
    if (length != 0) {
        rec[at++] = ':';
        rec[at++] = ' ';
    }
    platform::fast_memcpy(rec + at, gerror, t);
    at += t;
    rec[at] = 0;

    // One formatted WRITE of the record on unit 0 with the format (1H ,A).
    io_stmt_block statement{};
    // The descriptor announces one character item as a length and address pair, so args must hold
    // the length first and then the pointer.
    const io_item_desc items[2] = {{IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR}, {IO_TYPE_END, 0}};
    const uint64_t args[2] = {static_cast<uint64_t>(at), reinterpret_cast<uint64_t>(rec)};
    static const char kFormat[] = "(1H ,A)";
    // 7 is the length of (1H ,A) without its NUL and must change with kFormat. The 1H item puts a
    // blank ahead of the record.
    struct { int64_t length; const char *text; } format = {7, kFormat};
    int rc = for_write_seq_fmt(&statement, 0, IO_CTL_FMT_TEXT, reinterpret_cast<const uint8_t *>(items), args, &format);
    // A failed write becomes the thread's last error, where for_errsns or for_gerror_ can find it.
    if (rc != 0) {
        const int32_t words[5] = {rc, 0, 0, 0, 0};
        store_words(words);
    }
    for__free_vm(mem);
}

KST_API void for_errmsg(int n, char *buffer, uint64_t length, ...) {
    // As a format only a text whose conversions are those of the built-in one.
    msg::Text t = msg::lookup(n, true);
    char stored[257] = "";
    // An unknown message or the text "place holder" leaves stored empty, and the variable then
    // ends up blank.
    if (t.found && t.text && std::strcmp(t.text, "place holder") != 0) for__strlcpy(stored, t.text, sizeof stored);
    constexpr size_t kRoom = 8196;
    void *mem = nullptr;
    if (for__get_vm(kRoom, 0, &mem) != 0 || !mem) {
        diag::fill_variable(buffer, length, stored, std::strlen(stored));
        return;
    }
    char *work = static_cast<char *>(mem);
    platform::fast_memset(work, 0, kRoom);
    va_list ap;
    va_start(ap, length);
    std::vsnprintf(work, kRoom, stored, ap);
    va_end(ap);
    diag::fill_variable(buffer, length, work, std::strlen(work));
    for__free_vm(mem);
}

KST_API void for__rtc_uninit_use(const char *name) {
    // The count tells how many insertions follow: one here, two in the variant with a procedure.
    for__issue_diagnostic(FOR_MSG_RUN_TIME_CHECK_FAILURE_THE_VARIABLE_IS_193, 1, name);
}

KST_API void for__rtc_uninit_use_src(const char *name, const char *procedure) {
    for__issue_diagnostic(FOR_MSG_RUN_TIME_CHECK_FAILURE_THE_VARIABLE_IS_194, 2, name, procedure);
}

}  // extern "C"
