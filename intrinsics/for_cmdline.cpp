// The command line (the argument words start-up recorded) and the
// environment: GET_COMMAND, GET_COMMAND_ARGUMENT, GET_ENVIRONMENT_VARIABLE,
// and GETARG, IARGC and NARGS with their aliases.  The standard routines
// return a message number and print nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "for_core.h"
#include "for_msg.h"

namespace {

// STATUS values of the standard routines.
enum : int32_t {
    // Serves the command-line and environment intrinsics from the recorded argument words and
    // getenv. The exported names are thin wrappers, several of them aliases made by macros, over
    // getarg, get_command, getcmd_arg and get_env. These share store_padded for blank-padded
    // results and set for optional integer outputs. The standard routines report twice: a STATUS
    // value in the caller's variable and a message number, 0 for success, as the result. Lengths
    // reported are those of the full text, even when the destination was too short.
    kStatusOk = 0,
    kStatusTruncated = -1,
    kStatusMissing = 1,
    kStatusNoCommandMemory = 2,
    kStatusNoValueMemory = 3,
};

// A null destination or a length of zero or less is left alone, so failure paths can call this
// without checks.
void blanks(char *p, int64_t n) {
    if (p && n > 0) std::memset(p, ' ', static_cast<size_t>(n));
}

// Stores text into a blank-padded destination; false when it was cut.
bool store_padded(char *dst, int64_t dlen, const char *text, size_t n) {
    // A negative length counts as no room. With no room dst is not touched at all.
    const size_t room = dlen > 0 ? static_cast<size_t>(dlen) : 0;
    const size_t k = n < room ? n : room;
    if (k) std::memcpy(dst, text, k);
    if (room > k) std::memset(dst + k, ' ', room - k);
    // An exact fit counts as complete, because no NUL is stored.
    return n <= room;
}

// A null pointer stands for an absent optional argument and is skipped; otherwise the value is
// narrowed to the variable's type.
template <class T>
void set(T *p, int64_t v) {
    if (p) *p = static_cast<T>(v);
}

// Word 0 is the first recorded word, the command itself. A number outside the list gives null,
// which callers treat as a missing argument.
const char *word(int64_t n) {
    if (n < 0 || n >= for__l_argc || !for__a_argv) return nullptr;
    return for__a_argv[n];
}

// n must not be null, while status may be. Status gets the full length of the word, or -1 when
// there is none, so a caller detects a cut by comparing it with buflen.
template <class I>
void getarg(const I *n, char *buffer, I *status, int64_t buflen) {
    const char *w = word(*n);
    if (!w) {
        blanks(buffer, buflen);
        set(status, -1);
        return;
    }
    const size_t len = std::strlen(w);
    store_padded(buffer, buflen, w, len);
    set(status, static_cast<int64_t>(len));
}

int32_t get_command(char *command, int32_t *length, int32_t *status, int64_t command_len) {
    auto missing = [&] {
        blanks(command, command_len);
        set(status, kStatusMissing);
        set(length, 0);
        return FOR_MSG_EMPTY_ARG_IN_RETRIEVED_COMMAND;
    };
    if (for__l_argc < 1 || !for__a_argv) return missing();
    // Each word adds its length plus one separator, and the start at -1 takes back the one too
    // many: "a.out" and "-v" give -1 + 6 + 3 = 8.
    int64_t total = -1;
    for (int32_t i = 0; i < for__l_argc; ++i) {
        // All words are checked before any text is stored, so the copy loop below can use them
        // without testing for null.
        if (!for__a_argv[i]) return missing();
        total += static_cast<int64_t>(std::strlen(for__a_argv[i])) + 1;
    }
    int32_t rc = 0;
    // With no destination nothing can be cut; the length is still reported.
    if (!command) {
        set(status, kStatusOk);
    } else {
        const size_t room = command_len > 0 ? static_cast<size_t>(command_len) : 0;
        size_t at = 0;
        for (int32_t i = 0; i < for__l_argc && at < room; ++i) {
            // The loop condition guarantees room for the blank. It may use the last position, and
            // then k below is 0.
            if (i) command[at++] = ' ';
            const size_t n = std::strlen(for__a_argv[i]);
            const size_t k = n < room - at ? n : room - at;
            std::memcpy(command + at, for__a_argv[i], k);
            at += k;
        }
        if (room > at) std::memset(command + at, ' ', room - at);
        // Compared on the full length: "a.out -v" needs 8, so a variable of 6 holds "a.out " and
        // reports truncation.
        if (total > static_cast<int64_t>(room)) {
            set(status, kStatusTruncated);
            rc = FOR_MSG_DESTINATION_STRING_TOO_SMALL_FOR_RESULT;
        } else {
            set(status, kStatusOk);
        }
    }
    set(length, total);
    return rc;
}

int32_t getcmd_arg(const int32_t *number, char *value, int32_t *length, int32_t *status, int64_t value_len) {
    // A null number is handled like one outside the list.
    const char *w = number ? word(*number) : nullptr;
    if (!w) {
        set(length, 0);
        set(status, kStatusMissing);
        blanks(value, value_len);
        return FOR_MSG_EMPTY_ARG_IN_RETRIEVED_COMMAND;
    }
    const size_t n = std::strlen(w);
    set(length, static_cast<int64_t>(n));
    // The null test comes first so that store_padded never sees a null value; asking for the
    // length alone counts as success.
    if (!value || store_padded(value, value_len, w, n)) {
        set(status, kStatusOk);
        return 0;
    }
    set(status, kStatusTruncated);
    return FOR_MSG_DESTINATION_STRING_TOO_SMALL_FOR_RESULT;
}

// Looks up a blank-padded name, which must first be copied to get the NUL that getenv needs.
// Blanks at its end are dropped unless trim_name says otherwise. An undefined name blanks the
// value, sets the length to 0 and the status to kStatusMissing.
int32_t get_env(const char *name, char *value, int32_t *length, int32_t *status, const int32_t *trim_name,
                int64_t name_len, int64_t value_len) {
    auto undefined = [&] {
        set(length, 0);
        set(status, kStatusMissing);
        blanks(value, value_len);
        return FOR_MSG_ENVIRONMENT_VARIABLE_IS_NOT_DEFINED;
    };
    size_t n = name && name_len > 0 ? static_cast<size_t>(name_len) : 0;
    // An absent trim_name means trim. Only the low bit counts as the logical value, so 1 and -1
    // are true and 0 and 2 are false.
    if (!trim_name || (*trim_name & 1)) {
        while (n > 0 && name[n - 1] == ' ') --n;
        if (n == 0) return undefined();
    }
    // A NUL or '=' inside the name can name no variable; the C library
    // would look up a shorter or different one.
    if (n == 0 || std::memchr(name, '\0', n) || std::memchr(name, '=', n)) return undefined();
    void *copy = nullptr;
    // One byte more than the name, for the NUL. A nonzero result or a null block both count as
    // failure.
    if (for__get_vm(static_cast<int64_t>(n) + 1, 0, &copy) != 0 || !copy) {
        for__issue_diagnostic(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, 0);
        set(length, 0);
        set(status, kStatusNoValueMemory);
        blanks(value, value_len);
        return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    }
    std::memcpy(copy, name, n);
    static_cast<char *>(copy)[n] = '\0';
    const char *v = std::getenv(static_cast<const char *>(copy));
    // The copy can go at once: v points into the environment, not into the name. It is freed
    // before the test below so that both outcomes release it.
    for__free_vm(copy);
    if (!v) return undefined();
    const size_t len = std::strlen(v);
    int32_t rc = 0;
    // An empty value is still defined: it gives length 0, kStatusOk and an all-blank destination.
    if (!value || store_padded(value, value_len, v, len)) {
        set(status, kStatusOk);
    } else {
        set(status, kStatusTruncated);
        rc = FOR_MSG_DESTINATION_STRING_TOO_SMALL_FOR_RESULT;
    }
    set(length, static_cast<int64_t>(len));
    return rc;
}

}  // namespace

// The second entry is what to take off the word count. For a command with two arguments, nargs_
// gives 3 and iargc_ gives 2.
#define KST_ARG_COUNTS(X) X(for_nargs, 0) X(nargs_, 0) X(for_iargc, 1) X(iargc_, 1) X(iarg_, 1) X(numarg_, 1)
#define KST_ARG_COUNT_ENTRY(name, less) \
    extern "C" KST_API int32_t name(void) { return for__l_argc - (less); }
KST_ARG_COUNTS(KST_ARG_COUNT_ENTRY)
#undef KST_ARG_COUNT_ENTRY

extern "C" KST_API void for_getarg(const int32_t *n, char *buffer, int32_t *status, int64_t buflen) {
    getarg(n, buffer, status, buflen);
}

// The status is narrowed to 16 bits along with the argument number.
extern "C" KST_API void for_getarg_i2(const int16_t *n, char *buffer, int16_t *status, int64_t buflen) {
    getarg(n, buffer, status, buflen);
}

extern "C" KST_API void getarg_(const int32_t *n, char *buffer, int64_t buflen) {
    // The type is spelled out because it cannot be deduced from a nullptr status.
    getarg<int32_t>(n, buffer, nullptr, buflen);
}

// Both names get the same body and results; the _err form does nothing extra here.
#define KST_ERR_FORMS(X) X(for_getcmd_arg) X(for_getcmd_arg_err)
#define KST_GETCMD_ARG(name)                                                                                  \
    extern "C" KST_API int32_t name(const int32_t *number, char *value, int32_t *length, int32_t *status,   \
                                    int64_t value_len) {                                                     \
        return getcmd_arg(number, value, length, status, value_len);                                         \
    }
KST_ERR_FORMS(KST_GETCMD_ARG)
#undef KST_GETCMD_ARG

#define KST_COMMAND_FORMS(X) X(for_get_command) X(for_get_command_err)
#define KST_GET_COMMAND(name)                                                                              \
    extern "C" KST_API int32_t name(char *command, int32_t *length, int32_t *status, int64_t command_len) { \
        return get_command(command, length, status, command_len);                                           \
    }
KST_COMMAND_FORMS(KST_GET_COMMAND)
#undef KST_GET_COMMAND

#define KST_GETENV_FORMS(X) X(for_getenv) X(for_getenv_err)
#define KST_GETENV(name)                                                                                     \
    extern "C" KST_API int32_t name(const char *env_name, char *value, int32_t *length, int32_t *status,    \
                                    const int32_t *trim_name, int64_t name_len, int64_t value_len) {        \
        return get_env(env_name, value, length, status, trim_name, name_len, value_len);                    \
    }
KST_GETENV_FORMS(KST_GETENV)
#undef KST_GETENV
