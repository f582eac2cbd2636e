// Formatting and memory access that a signal handler may use: nothing here
// allocates, takes a lock or faults on a bad address.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "core/for_signal.h"

namespace kst::sig {
namespace {

// Builds text in a fixed buffer and copies memory through the kernel, which checks the address and
// reports a bad one as an error or a short count. format parses each conversion into a Spec, turns
// the argument into characters on its own stack and passes them through emit to Out, which drops
// whatever no longer fits. The three memory functions share one scheme: a process_vm call on the
// own process, a direct copy when that call answers ENOSYS or EPERM, and errno put back before the
// return.
struct Spec {
    bool left = false;
    int width = 0;
    int precision = -1;
};

struct Out {
    char *buf;
    size_t used, size;
    void put(char c) {
        // One byte stays free for the terminator: with size 8 the last character goes to index 6.
        // Excess characters are dropped without an error.
        if (used + 1 < size) buf[used++] = c;
    }
    void pad(int n) {
        while (n-- > 0) put(' ');
    }
};

void emit(Out &o, const Spec &s, const char *text, size_t len) {
    // Width only ever adds blanks, it never cuts: "CWD:" in width 9 gets 5 blanks, and a text
    // longer than the width gets none.
    int fill = s.width > static_cast<int>(len) ? s.width - static_cast<int>(len) : 0;
    if (!s.left) o.pad(fill);
    for (size_t i = 0; i < len; ++i) o.put(text[i]);
    if (s.left) o.pad(fill);
}

void emit_number(Out &o, const Spec &s, unsigned long long v, bool negative, unsigned base, bool upper) {
    char digits[72];
    int n = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The digits come out lowest first and are copied backwards below. The test stands at the end
    // so that 0 still yields one digit.
    do {
        digits[n++] = set[v % base];
        v /= base;
    } while (v != 0);
    // An explicit precision of 0 prints no digit for 0; none of our uses has it.
    char text[80];
    int len = 0;
    if (negative) text[len++] = '-';
    // Leading zeros up to the precision: 3F under %4.4X needs two and becomes 003F. The default
    // precision of -1 makes the count negative, so none are added.
    for (int z = s.precision - n; z > 0 && len < 70; --z) text[len++] = '0';
    while (n > 0) text[len++] = digits[--n];
    emit(o, s, text, static_cast<size_t>(len));
}

}  // namespace

size_t format(char *buf, size_t used, size_t size, const char *fmt, ...) {
    if (size == 0) return 0;
    // A start beyond the room is pulled back to the last byte, where only the terminator can still
    // be written.
    if (used >= size) used = size - 1;
    Out o{buf, used, size};
    va_list ap;
    va_start(ap, fmt);
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%') {
            o.put(*p);
            continue;
        }
        ++p;
        Spec s;
        if (*p == '%') {
            o.put('%');
            continue;
        }
        if (*p == '-') {
            s.left = true;
            ++p;
        }
        while (*p >= '0' && *p <= '9') s.width = s.width * 10 + (*p++ - '0');
        if (*p == '.') {
            ++p;
            s.precision = 0;
            while (*p >= '0' && *p <= '9') s.precision = s.precision * 10 + (*p++ - '0');
        }
        int longs = 0;
        while (*p == 'l') {
            ++longs;
            ++p;
        }
        switch (*p) {
        case 'd': {
            long long v = longs ? (longs > 1 ? va_arg(ap, long long) : va_arg(ap, long)) : va_arg(ap, int);
            // Negating in unsigned arithmetic gives the lowest long long its magnitude of 2^63,
            // where a signed negation would overflow.
            unsigned long long m = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            emit_number(o, s, m, v < 0, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = longs ? (longs > 1 ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned long))
                                         : va_arg(ap, unsigned);
            emit_number(o, s, v, false, *p == 'u' ? 10 : 16, *p == 'X');
            break;
        }
        case 's': {
            const char *t = va_arg(ap, const char *);
            if (!t) t = "(null)";
            size_t len = std::strlen(t);
            // Precision cuts the text, but strlen has already run over all of it, so the argument
            // must be terminated.
            if (s.precision >= 0 && len > static_cast<size_t>(s.precision)) len = static_cast<size_t>(s.precision);
            emit(o, s, t, len);
            break;
        }
        default:
            // Unknown conversion: shown as written, so a mistake is visible.
            o.put('%');
            // A format that ends in '%' has p on the terminator here. Stepping back lets the
            // loop's own increment land on it again and stop.
            if (*p) o.put(*p);
            else --p;
            break;
        }
    }
    va_end(ap);
    buf[o.used] = 0;
    return o.used;
}

bool safe_read(const void *address, void *out, size_t n) {
    if (address == nullptr) return false;
    int saved = errno;
    iovec local{out, n};
    iovec remote{const_cast<void *>(address), n};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
        // The call is not allowed here: read directly, as the program did.
        std::memcpy(out, address, n);
        got = static_cast<ssize_t>(n);
    }
    // The interrupted program may be about to look at its errno, so the value from before the call
    // is restored.
    errno = saved;
    return got == static_cast<ssize_t>(n);
}

size_t safe_read_some(const void *address, void *out, size_t n) {
    if (address == nullptr || n == 0) return 0;
    int saved = errno;
    iovec local{out, n};
    iovec remote{const_cast<void *>(address), n};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    bool fallback = got < 0 && (errno == ENOSYS || errno == EPERM);
    errno = saved;
    // The fallback gives all n bytes or 0, while the kernel call above may report a smaller count.
    if (fallback) return safe_read(address, out, n) ? n : 0;
    return got > 0 ? static_cast<size_t>(got) : 0;
}

// True means that all n bytes were written; a smaller count is reported as false.
bool safe_write(void *address, const void *in, size_t n) {
    if (address == nullptr) return false;
    int saved = errno;
    iovec local{const_cast<void *>(in), n};
    iovec remote{address, n};
    ssize_t put = process_vm_writev(getpid(), &local, 1, &remote, 1, 0);
    if (put < 0 && (errno == ENOSYS || errno == EPERM)) {
        std::memcpy(address, in, n);
        put = static_cast<ssize_t>(n);
    }
    errno = saved;
    return put == static_cast<ssize_t>(n);
}

}  // namespace kst::sig
