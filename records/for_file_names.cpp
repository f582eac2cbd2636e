// The name a unit's connection uses: FILE=, the FORTn variables, the
// default "fort.N", terminal and process-file names of the standard streams,
// scratch files, relative names joined to a directory, and in the
// command-line naming mode the program's arguments or the user's answer.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/for_diags.h"
#include "for_connect.h"
#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "lub.h"
#include "units/for_env_config.h"
#include "units/for_lub_mgt.h"
#include "records/for_file.h"

extern "C" {
// Index of the next program argument to use as a file name, starting after the program's own name.
// It is shared by all threads and advanced in for__prompt_user by compare-and-exchange.
int32_t for__l_current_arg = 1;
}

namespace {

constexpr int kNameTooLong = FOR_MSG_FILE_PATH_IS_LONGER_THAN_QUARN_R;
constexpr int kNoName = FOR_MSG_FILE_NAME_SPECIFICATION_ERROR;
// Room for the longest accepted name and its NUL. Buffers passed to copy_into and stream_name need
// this size.
constexpr size_t kRoom = FOR_NAME_MAX + 1;
constexpr char kTemplate[] = "fortXXXXXX";
// The sizeof includes the NUL, so the length is 10: four letters and the six X characters that
// mkstemp replaces.
constexpr size_t kTemplateLen = sizeof kTemplate - 1;

// A borrowed piece of text: it owns nothing and need not end in a NUL, so it must not outlive or
// be read past the buffer it points into.
struct Span {
    const char *s;
    size_t n;
};

// Leading blanks skipped, trailing blanks and NULs dropped.
Span trim(const char *s, size_t n) {
    while (n > 0 && *s == ' ') ++s, --n;
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return {s, n};
}

bool copy_into(char *out, Span t) {
    // A name that is too long is refused before out is touched. The copy is a memcpy, so t must
    // not lie inside out; callers that trim a buffer in place use memmove instead.
    if (t.n > FOR_NAME_MAX) return false;
    std::memcpy(out, t.s, t.n);
    out[t.n] = '\0';
    return true;
}

int standard_fd(int64_t unit) {
    switch (unit) {
    case FOR_UNIT_READ: case FOR_UNIT_ACCEPT: case FOR_UNIT_STDIN: return STDIN_FILENO;
    case FOR_UNIT_TYPE: case FOR_UNIT_PRINT: case FOR_UNIT_STDOUT: return STDOUT_FILENO;
    case FOR_UNIT_STDERR: return STDERR_FILENO;
    default: return -1;
    }
}

// The terminal name of a standard stream, or its process-file name.
[[gnu::cold, gnu::noinline]] void stream_name(int fd, char *out) {
    // ttyname_r fails for a descriptor that is not a terminal, such as a pipe or a redirected
    // file; the stream is then named by its entry under /proc.
    if (ttyname_r(fd, out, kRoom) == 0 && out[0] != '\0') return;
    fname_from_piped_fd(fd, static_cast<int>(getpid()), out);
}

bool cmdline_mode(const lub *u) { return kst::lub_test(u, kst::lub_v_cmdline_names); }

bool is_directory(const char *path) {
    // The test is made by opening, so a directory the process may not read counts as no directory.
    DIR *d = opendir(path);
    if (d == nullptr) return false;
    closedir(d);
    return true;
}

// dir + "/" (unless it ends in one) into out; false when it cannot hold
// that and the scratch template.
bool scratch_dir(const char *dir, char *out) {
    const size_t n = std::strlen(dir);
    const bool slash = n > 0 && dir[n - 1] == '/';
    // The template's length is reserved here, so make_scratch can append it without a test of its
    // own. For "/tmp" the sum is 4 + 1 + 10 = 15.
    if (n + (slash ? 0 : 1) + kTemplateLen > FOR_NAME_MAX) return false;
    std::memcpy(out, dir, n);
    size_t k = n;
    if (!slash) out[k++] = '/';
    out[k] = '\0';
    return true;
}

// Replaces a leading "~/" by $HOME; false when the result is too long.
[[gnu::cold, gnu::noinline]] bool expand_home(const char *name, char *out) {
    const char *home = std::getenv("HOME");
    // With HOME "/home/u", "~/a" leaves "/a" and becomes "/home/u/a". Without HOME the result is
    // "/a", a name from the root.
    const char *rest = name + 1;  // keeps the slash
    if (home == nullptr) return copy_into(out, {rest, std::strlen(rest)});
    const size_t h = std::strlen(home), r = std::strlen(rest);
    if (h > FOR_NAME_MAX - 1 || h + r > FOR_NAME_MAX) return false;
    std::memcpy(out, home, h);
    std::memcpy(out + h, rest, r + 1);
    return true;
}

// The directory a relative name is joined to: the default-file text, else
// the current directory.  0 or 785.
int base_directory(const filename_request *req, char *dir) {
    if (req->default_file != nullptr) {
        const int32_t len = static_cast<int32_t>(req->default_file_len);
        if (len > FOR_NAME_MAX - 1) return kNameTooLong;
        Span t = trim(req->default_file, len > 0 ? static_cast<size_t>(len) : 0);
        if (t.n > 0) {
            char copy[kRoom];
            // The request's text has a length but perhaps no NUL, while expand_home needs one. The
            // copy cannot fail, since the length was limited above.
            copy_into(copy, t);
            if (copy[0] == '~' && copy[1] == '/') return expand_home(copy, dir) ? 0 : kNameTooLong;
            std::memcpy(dir, copy, t.n + 1);
            return 0;
        }
        // An all-blank default-file text counts as absent.
    }
    // A failing getcwd is tried five times in all. After that "./" stands in, which leaves the
    // joined name relative to the current directory.
    for (int i = 0; i < 5; ++i)
        if (getcwd(dir, FOR_NAME_MAX) != nullptr) return 0;
    std::strcpy(dir, "./");
    return 0;
}

// Creates the scratch file; its descriptor (or -1) goes to lub_l_fd.
[[gnu::cold, gnu::noinline]] int make_scratch(lub *u, const filename_request *req, char *name_out, int *open_by_name, int *is_file) {
    char path[kRoom + kTemplateLen];
    bool found = false;
    static constexpr const char *kVars[2] = {"FORT_TMPDIR", "TMPDIR"};
    for (const char *var : kVars) {
        const char *v = std::getenv(var);
        if (v == nullptr) continue;
        // A value that is too long ends the search with an error, while a variable that is unset
        // or does not name a readable directory only passes the turn to the next one.
        if (!scratch_dir(v, path)) return kNameTooLong;
        if (is_directory(path)) {
            found = true;
            break;
        }
    }
    if (!found) {
        char dir[kRoom];
        if (int rc = base_directory(req, dir)) return rc;
        if (!scratch_dir(dir, path)) return kNameTooLong;
        // The default-file text may name something other than a directory. The path is then
        // emptied, and the bare template puts the file in the current directory.
        if (!is_directory(path)) path[0] = '\0';
    }
    std::strcat(path, kTemplate);
    // mkstemp picks the name and creates and opens the file in one step, so no other process can
    // take the name in between. It rewrites path in place, which is why the name is copied out
    // only afterwards.
    const int fd = mkstemp(path);
    u->lub_l_fd = fd;
    // A failure here still returns 0. The caller learns of it from the -1 in lub_l_fd, with the
    // reason in lub_q_errno.
    if (fd < 0) u->lub_q_errno = errno;
    std::strcpy(name_out, path);
    *open_by_name = 0;
    *is_file = 1;
    return 0;
}

}  // namespace

extern "C" {

void fname_from_piped_fd(int fd, int pid, char *out) {
    std::sprintf(out, "/proc/%d/fd/%d", pid, fd);
}

// Works in three stages: a source for the name is chosen and copied into work, the name is trimmed
// or asked for if empty, and the result is made into a full path in name_out. Returns 0 or a
// message number; on an error name_out and the two flags are not to be relied on.
KST_API int for__compute_filename(lub *u, filename_request *req, char *name_out, int *open_by_name,
                                  int *is_file) {
    char work[kRoom];
    bool given_fd = false;
    bool scratch = false;
    const int64_t unit = u->lub_q_unit;
    const bool connected = kst::lub_test(u, kst::lub_v_opened);
    work[0] = '\0';

    // The stream is already open, so its descriptor goes straight into the unit. given_fd later
    // keeps the name from being joined to a directory and clears both result flags.
    auto take_stream = [&](int fd) {
        stream_name(fd, work);
        u->lub_l_fd = fd;
        given_fd = true;
    };

    if (req->status == FOR_STATUS_SCRATCH && !connected) {
        if (req->file != nullptr) for__issue_diagnostic(FOR_MSG_FILE_SPECIFIER_IGNORED_WHEN_STATUS_HAS_VALUE, 0);
        scratch = true;
        // A filler that gets past the empty-name test below; make_scratch builds the real name.
        std::strcpy(work, "SCRATCH");
    } else if (unit >= FOR_UNIT_READ && unit <= FOR_UNIT_PRINT &&
               (!cmdline_mode(u) || kst::lub_test(u, kst::lub_v_compat_opt))) {
        // Indexed by the unit's distance from FOR_UNIT_READ, so the order of the names must follow
        // the order of the unit numbers.
        static constexpr const char *kVars[FOR_UNIT_PRINT - FOR_UNIT_READ + 1] = {"FOR_READ", "FOR_ACCEPT", "FOR_TYPE", "FOR_PRINT"};
        const char *v = std::getenv(kVars[unit - FOR_UNIT_READ]);
        // A variable that is set but empty still counts as the source. It leaves work empty, which
        // leads to the prompt in the command-line naming mode and to kNoName otherwise.
        if (v != nullptr) {
            if (!copy_into(work, {v, std::strlen(v)})) return kNameTooLong;
        } else {
            take_stream(unit <= FOR_UNIT_ACCEPT ? STDIN_FILENO : STDOUT_FILENO);
        }
    } else if (req->file != nullptr) {
        Span t = trim(req->file, req->file_len > 0 ? static_cast<size_t>(req->file_len) : 0);
        if (!copy_into(work, t)) return kNameTooLong;
    } else {
        char var[32];
        const char *v = nullptr;
        // With unit_names on, unit 7 looks up FORT7. The variable is asked before the standard
        // streams, so it can redirect those units too.
        if (kst::units::open_env().unit_names) {
            std::snprintf(var, sizeof var, "FORT%lld", static_cast<long long>(unit));
            v = std::getenv(var);
        }
        if (v != nullptr) {
            if (!copy_into(work, {v, std::strlen(v)})) return kNameTooLong;
        } else if (int fd = standard_fd(unit); fd >= 0) {
            take_stream(fd);
        } else if (cmdline_mode(u)) {
            work[0] = '\0';
        } else if (!connected) {
            std::snprintf(work, sizeof work, "fort.%lld", static_cast<long long>(unit));
        } else {
            // A unit that is already connected and is given no new name keeps the one it has.
            const char *cur = u->lub_a_filename ? u->lub_a_filename : "";
            if (!copy_into(work, {cur, std::strlen(cur)})) return kNameTooLong;
            req->status = 0;
        }
    }

    // Empty names: ask in the command-line naming mode.
    const char *name = work;
    Span t = trim(work, std::strlen(work));
    if (t.n == 0) {
        if (!cmdline_mode(u)) return kNoName;
        char *answer = nullptr;
        int len = 0;
        if (int rc = for__prompt_user(u, &answer, &len)) return rc;
        if (len <= 0) return kNoName;
        // The answer lies in for__prompt_user's per-thread buffer, which the next prompt
        // overwrites, so it is copied at once. Its length is at most FOR_NAME_MAX, which leaves
        // room for the NUL.
        std::memmove(work, answer, static_cast<size_t>(len));
        work[len] = '\0';
    } else {
        // t.s points into work itself, so source and target may overlap.
        std::memmove(work, t.s, t.n);
        work[t.n] = '\0';
    }

    if (scratch) return make_scratch(u, req, name_out, open_by_name, is_file);

    if (name[0] == '~' && name[1] == '/') {
        if (!expand_home(name, name_out)) return kNameTooLong;
    } else if (given_fd || name[0] == '/') {
        if (!copy_into(name_out, {name, std::strlen(name)})) return kNameTooLong;
    } else {
        char dir[kRoom];
        if (int rc = base_directory(req, dir)) return rc;
        const size_t d = std::strlen(dir), n = std::strlen(name);
        const bool slash = d > 0 && dir[d - 1] == '/';
        // "/data" and "a.dat" need 5 + 1 + 5 = 11 characters; the slash is counted only if the
        // directory does not already end in one.
        if (d + (slash ? 0 : 1) + n > FOR_NAME_MAX) return kNameTooLong;
        std::memcpy(name_out, dir, d);
        size_t k = d;
        if (!slash) name_out[k++] = '/';
        std::memcpy(name_out + k, name, n + 1);
    }
    *open_by_name = given_fd ? 0 : 1;
    *is_file = given_fd ? 0 : 1;
    return 0;
}

}  // extern "C"

namespace {

constexpr int kPromptWriteUnit = 6;
constexpr int kPromptReadUnit = 5;

// One of the two blocks of the dialogue, connected like the unit's own
// standard stream and taking over the options of the unit being named.
int open_dialogue_block(const lub *named, int unit, lub **out) {
    void *mem = nullptr;
    if (int rc = for__get_vm(sizeof(lub), 0, &mem)) return rc;
    lub *b = static_cast<lub *>(mem);
    // The zeroes matter for a failed open: close_dialogue_block then finds descriptor 0 and a name
    // length of 0 and leaves both alone.
    std::memset(b, 0, sizeof *b);
    b->lub_b_flags_opt = named->lub_b_flags_opt;
    b->lub_b_flags_buf = named->lub_b_flags_buf & (LUB_BUF_CMDLINE_NAMES | LUB_BUF_CMDLINE2);
    b->lub_b_overrides = named->lub_b_overrides & LUB_OVR_CTL39;
    b->lub_b_flags_state = named->lub_b_flags_state & LUB_ST_CTL46;
    b->lub_b_flags_iostat = named->lub_b_flags_iostat & (LUB_IOS_CTL48 | LUB_IOS_CTL49);
    b->lub_q_unit = unit;
    // The dialogue must not ask for its own names.
    kst::lub_clear(b, kst::lub_v_cmdline_names);
    open_arg_block a{};
    a.access = FOR_ACCESS_SEQUENTIAL;
    a.form = FOR_FORM_FORMATTED;
    a.status = FOR_STATUS_UNKNOWN;
    *out = b;
    // *out is set before the open, so the caller can hand the block to close_dialogue_block even
    // when the open fails.
    return static_cast<int>(for__open_proc(&a, b));
}

void close_dialogue_block(lub *b) {
    if (b == nullptr) return;
    if (kst::lub_test(b, kst::lub_v_opened)) {
        int64_t args[3] = {};
        kst::lub_set(b, kst::lub_v_dispose);
        for__close_proc(args, b);
    } else {
        // A connection that failed half-way: give back what it had obtained.
        if (b->lub_l_fd > STDERR_FILENO) ::close(b->lub_l_fd);
        if (b->lub_w_filename_len > 0) for__free_vm(b->lub_a_filename);
        for__free_vm(b->lub_a_buffer);
        for__free_vm(b->lub_a_fmt_isb);
    }
    for__free_vm(b);
}

// One line of the answer, without its terminator; 785 when too long, 39
// on a read failure, -1 at end of file.
int read_answer(lub *in, char *buf, int *len) {
    int n = 0;
    for (;;) {
        char c;
        // Reading one byte at a time takes nothing beyond the newline, so the lines that follow
        // stay in the input for the program's own reads.
        const int64_t r = kst::file::read_some(in->lub_l_fd, &c, 1);
        if (r < 0) {
            in->lub_q_errno = errno;
            return FOR_MSG_ERROR_DURING_READ;
        }
        if (r == 0) {
            // End of file right away means no answer, but a last line that lacks its newline is
            // still accepted.
            if (n == 0) return -1;
            break;
        }
        if (c == '\n') break;
        // The limit leaves one byte of the buffer for the NUL that dialogue writes after the
        // answer.
        if (n == FOR_NAME_MAX) return kNameTooLong;
        buf[n++] = c;
    }
    if (n > 0 && buf[n - 1] == '\r') --n;
    *len = n;
    return 0;
}

// Asks for a name on unit 6 and reads it from unit 5, through two temporary blocks rather than the
// units' own. The result points into buf, so it stays good after the blocks are freed.
int dialogue(lub *named, char *buf, char **name, int *length) {
    // Each message in 128 bytes, as the catalog texts are formatted.
    char first[128], second[128], prompt[sizeof first + 2 + sizeof second];
    for__strlcpy(first, for__get_msg(523, 0), sizeof first);
    for__strlcpy(second, for__get_msg(524, 1, static_cast<int>(named->lub_q_unit)), sizeof second);
    std::snprintf(prompt, sizeof prompt, "%s\r\n%s", first, second);
    const size_t prompt_len = std::strlen(prompt);

    const int64_t unit = named->lub_q_unit;
    lub *held6 = nullptr, *held5 = nullptr;
    // When the unit being named is itself 6 or 5, that number is not acquired here; its held
    // pointer stays null, so it is not released here either.
    if (unit != kPromptWriteUnit) {
        if (int rc = for__acquire_lun(kPromptWriteUnit, &held6, nullptr, FOR_STMT_WRITE)) return rc;
    }
    if (unit != kPromptReadUnit) {
        if (int rc = for__acquire_lun(kPromptReadUnit, &held5, nullptr, FOR_STMT_READ)) {
            if (held6) for__release_lun(kPromptWriteUnit);
            return rc;
        }
    }
    lub *out = nullptr, *in = nullptr;
    int rc = open_dialogue_block(named, kPromptWriteUnit, &out);
    if (rc == 0) rc = open_dialogue_block(named, kPromptReadUnit, &in);
    if (rc == 0) {
        kst::lub_set(out, kst::lub_v_dollar_cc);
        out->lub_b_carriage = LUB_CC_NONE;
    }
    Span answer{buf, 0};
    // A blank answer brings the prompt up again.
    while (rc == 0 && answer.n == 0) {
        if (out->lub_b_rectype == LUB_RECTYPE_SEGMENTED) {
            rc = 44;
            break;
        }
        // The prompt is laid into the block's buffer as one record, cut to the buffer's size if
        // need be. lub_a_rec_start is moved past the text to mark its end before for__put_sf
        // writes it.
        out->lub_a_rec_base = out->lub_a_rec_start = out->lub_a_buffer;
        const size_t room = static_cast<size_t>(out->lub_q_buffer_size);
        const size_t n = prompt_len < room ? prompt_len : room;
        std::memcpy(out->lub_a_buffer, prompt, n);
        out->lub_a_rec_start = out->lub_a_buffer + n;
        out->lub_a_fmt_fill = nullptr;
        if ((rc = for__put_sf(out)) != 0) break;
        int len = 0;
        rc = read_answer(in, buf, &len);
        // End of file must end the loop, since asking again would meet the same end.
        if (rc == -1) {
            rc = kNoName;
            break;
        }
        if (rc) break;
        buf[len] = '\0';
        answer = trim(buf, static_cast<size_t>(len));
    }
    // Reached after success and after a failed open alike; a block that was not obtained is null
    // and is skipped.
    close_dialogue_block(out);
    close_dialogue_block(in);
    if (held6) for__release_lun(kPromptWriteUnit);
    if (held5) for__release_lun(kPromptReadUnit);
    if (rc) return rc;
    *name = const_cast<char *>(answer.s);
    *length = static_cast<int>(answer.n);
    return 0;
}

}  // namespace

extern "C" KST_API int for__prompt_user(lub *u, char **name, int *length) {
    // One buffer per thread: the name handed out stays good until the same thread asks again, and
    // the caller does not free it.
    static thread_local char buffer[kRoom];
    int32_t index = __atomic_load_n(&for__l_current_arg, __ATOMIC_RELAXED);
    while (index < for__l_argc) {
        // Each argument is handed out once, also across threads.
        if (!__atomic_compare_exchange_n(&for__l_current_arg, &index, index + 1, false, __ATOMIC_RELAXED,
                                         __ATOMIC_RELAXED))
            continue;
        const char *arg = for__a_argv ? for__a_argv[index] : nullptr;
        if (arg == nullptr) break;
        const size_t n = std::strlen(arg);
        if (n > FOR_NAME_MAX) return kNameTooLong;
        std::memcpy(buffer, arg, n + 1);
        // Blank arguments are used up and passed over: with arguments "" and "data.txt", the first
        // call returns "data.txt" and leaves the index at 3.
        Span t = trim(buffer, n);
        if (t.n > 0) {
            *name = const_cast<char *>(t.s);
            *length = static_cast<int>(t.n);
            return 0;
        }
        index = __atomic_load_n(&for__l_current_arg, __ATOMIC_RELAXED);
    }
    // Reached when the arguments are used up or there is no argument text; the user is asked
    // instead.
    return dialogue(u, buffer, name, length);
}
