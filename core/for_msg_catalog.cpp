// Message lookup: the built-in table, the optional message catalog that
// replaces its texts, the severity prefixes and for__get_msg.
#include <nl_types.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/for_msgtab.h"
#include "for_core.h"
#include "platform/fast_mem.h"

namespace kst::msg {
namespace {

constexpr const char *kCatalogName = "kestrin_msg.cat";
// Each index pairs with the same index in kBuiltinPrefix and severity_table, so slot 3 is catalog
// message 453 and the "error" prefix. The three arrays must keep the same order.
constexpr int kPrefixMessages[6] = {450, 451, 452, 453, 454, 779};
constexpr const char *kBuiltinPrefix[6] = {
    "kavrun: ", "kavrun: info (%i): ", "kavrun: warning (%i): ",
    "kavrun: error (%i): ", "kavrun: severe (%i): ", "In coarray image %d\n"};

// Goes from 1 to 0 at the first open attempt and is not set back, so a failed open is not retried
// and a closed catalog is not reopened.
std::atomic<int> first_msg{1};
// Stays 1 while the built-in texts are in force; it becomes 0 only after a catalog has been opened
// and its prefixes stored.
std::atomic<int> use_internal_msg{1};
// Held as an integer so the initial value is a constant (no load-time code).
std::atomic<intptr_t> message_catalog{-1};

inline nl_catd to_catd(intptr_t v) { return reinterpret_cast<nl_catd>(v); }
inline intptr_t from_catd(nl_catd c) { return reinterpret_cast<intptr_t>(c); }

// Text built into a fixed buffer; full() once something did not fit.
template <size_t N>
struct Bounded {
    char text[N];
    size_t len = 0;
    bool over = false;
    Bounded() { text[0] = 0; }
    void add(const char *p, size_t n) {
        // The test keeps one byte for the terminator, so Bounded<64> holds at most 63 characters.
        // A piece that does not fit is dropped whole, and so is everything after it, which leaves
        // a clean leading part rather than text with a gap.
        if (over || n >= N - len) { over = true; return; }
        std::memcpy(text + len, p, n);
        len += n;
        text[len] = 0;
    }
    void add(const char *p) { add(p, std::strlen(p)); }
    void add(char c) { add(&c, 1); }
    bool full() const { return over; }
};

std::atomic<const char *> severity_table[6] = {
    kBuiltinPrefix[0], kBuiltinPrefix[1], kBuiltinPrefix[2],
    kBuiltinPrefix[3], kBuiltinPrefix[4], kBuiltinPrefix[5]};
char kavrun_header[16] = "kavrun";

// One buffer per thread: the text for__get_msg returns lasts until the same thread calls it again.
thread_local char fmt_buf[264];

// One printf conversion's argument kinds, as a short code string: 'i' int,
// 'l' long, 'L' long long, 'd' double, 'D' long double, 'p' pointer.
// Returns false for conversions that must never come from outside text.
bool signature(const char *f, Bounded<64> &sig) {
    for (const char *p = f; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        // Positional arguments and %n are refused outright.
        const char *q = p;
        while (*q >= '0' && *q <= '9') ++q;
        // The digits are scanned with q, not p, because without a '$' they are a zero flag or a
        // width that the steps below still have to read.
        if (*q == '$') return false;
        while (*p && std::strchr("-+ #0'I", *p)) ++p;
        // A '*' width takes an int argument of its own ahead of the value, so "%*d" gives "ii" and
        // does not match "%d".
        if (*p == '*') { sig.add('i'); ++p; }
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') { sig.add('i'); ++p; }
            while (*p >= '0' && *p <= '9') ++p;
        }
        // One length modifier at most, as the C library parses it: a longer
        // run ("hhh", "lh") is not a conversion it formats from our arguments.
        int longs = 0;
        bool big = false;
        if (*p == 'h') {
            ++p;
            if (*p == 'h') ++p;
        } else if (*p == 'l') {
            ++longs, ++p;
            if (*p == 'l') ++longs, ++p;
        } else if (*p && std::strchr("Lqjzt", *p)) {
            big = true;
            ++p;
        }
        if (*p && std::strchr("hlLqjzt", *p)) return false;
        switch (*p) {
        case 'c':
            if (longs || big) return false;
            sig.add('i');
            break;
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
            // "%hd" gives 'i' because a short is passed as an int, "%ld" gives 'l', and "%lld" or
            // "%zu" gives 'L'. Since 'l' and 'L' differ, "%ld" and "%lld" do not match even where
            // both types have the same size.
            sig.add(big || longs >= 2 ? 'L' : longs == 1 ? 'l' : 'i');
            break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            sig.add(big ? 'D' : 'd');
            break;
        case 's':
            if (longs || big) return false;   // %ls reads wide characters
            sig.add('p');
            break;
        case 'p':
            sig.add('p');
            break;
        // In the GNU C library %m prints the text for errno and takes no argument, so it adds no
        // code.
        case 'm':
            break;
        default:
            return false;   // %n, %C, %S, a dangling '%' ...
        }
        if (!*p) break;
    }
    return !sig.full();
}

// The catalog search with an explicit LANG value, done the way the C library
// does it for flag 0, so a retry needs no change to the process environment.
nl_catd open_with_lang(const char *lang) {
    static const char kDefaultPath[] =
        "/usr/share/locale/%L/%N:/usr/share/locale/%L/LC_MESSAGES/%N:"
        "/usr/share/locale/%l/%N:/usr/share/locale/%l/LC_MESSAGES/%N:";
    Bounded<2 * PATH_MAX> path;
    if (const char *user = secure_getenv("NLSPATH"); user && *user) {
        path.add(user);
        path.add(':');
    }
    path.add(kDefaultPath);
    if (path.full()) return to_catd(-1);
    // LANG is language[_territory][.codeset][@modifier].
    size_t lang_end = std::strcspn(lang, "@");
    size_t dot = std::strcspn(lang, ".@");
    size_t us = std::strcspn(lang, "_.@");
    Bounded<262> language, territory, codeset;
    language.add(lang, us);
    if (us < dot) territory.add(lang + us + 1, dot - us - 1);
    if (dot < lang_end) codeset.add(lang + dot + 1, lang_end - dot - 1);
    for (const char *elem = path.text; *elem;) {
        size_t elen = std::strcspn(elem, ":");
        Bounded<PATH_MAX> name;
        for (size_t i = 0; i < elen; ++i) {
            // A '%' that ends the path element has no letter after it and is kept as it stands.
            if (elem[i] != '%' || i + 1 == elen) { name.add(elem[i]); continue; }
            switch (elem[++i]) {
            case 'N': name.add(kCatalogName); break;
            case 'L': name.add(lang); break;
            case 'l': name.add(language.text); break;
            case 't': name.add(territory.text); break;
            case 'c': name.add(codeset.text); break;
            case '%': name.add('%'); break;
            default: name.add('%'); name.add(elem[i]); break;
            }
        }
        elem += elen;
        if (*elem == ':') ++elem;
        if (elen == 0 || name.full()) continue;
        nl_catd cat;
        // catopen takes a name containing a slash as a path, but searches NLSPATH for one without.
        // The "./" keeps it from starting a second search with the unchanged LANG.
        if (std::strchr(name.text, '/') == nullptr) {
            Bounded<PATH_MAX> rel;
            rel.add("./");
            rel.add(name.text);
            if (rel.full()) continue;
            cat = catopen(rel.text, 0);
        } else {
            cat = catopen(name.text, 0);
        }
        if (cat != to_catd(-1)) return cat;
    }
    return to_catd(-1);
}

// catgets hands back the builtin pointer itself when the message is missing, so callers can detect
// that by comparing pointers.
const char *catalog_text(nl_catd cat, int n, const char *builtin) {
    return catgets(cat, 1, n, builtin);
}

void redefine_severity_table(nl_catd cat) {
    for (int i = 0; i < 6; ++i) {
        const char *t = catalog_text(cat, kPrefixMessages[i], kBuiltinPrefix[i]);
        // A prefix is always formatted with the number: the catalog text must
        // take the same arguments as the built-in one.
        if (t == kBuiltinPrefix[i] || !same_conversions(t, kBuiltinPrefix[i])) continue;
        size_t len = std::strlen(t) + 1;
        void *copy = nullptr;
        if (for__get_vm(static_cast<int64_t>(len), 0, &copy) != 0 || !copy) continue;
        platform::fast_memcpy(copy, t, len);
        // A slot holds either its built-in literal or a block from for__get_vm.
        // for__message_catalog_close relies on this to decide what to free; if the allocation
        // fails, the literal stays.
        severity_table[i].store(static_cast<const char *>(copy));
    }
    const char *h = catalog_text(cat, 455, "kavrun");
    size_t n = std::strlen(h);
    if (n > 15) n = 15;
    platform::fast_memcpy(kavrun_header, h, n);
    kavrun_header[n] = 0;
}

void open_catalog() {
    if (first_msg.load(std::memory_order_acquire) == 0) return;
    // The exchange lets one thread do the opening. Others return at once without waiting and use
    // the built-in texts until the flag at the end is cleared.
    if (first_msg.exchange(0) == 0) return;
    nl_catd cat = catopen(kCatalogName, 0);
    if (cat == to_catd(-1)) {
        const char *lang = std::getenv("LANG");
        if (lang && std::strlen(lang) <= 260) {
            if (const char *dot = std::strchr(lang, '.')) {
                char shortened[262];
                // LANG "en_US.UTF-8" is retried as "en_US"; a modifier after the dot is dropped
                // too. The limit of 260 leaves room for the terminator.
                std::memcpy(shortened, lang, static_cast<size_t>(dot - lang));
                shortened[dot - lang] = 0;
                cat = open_with_lang(shortened);
            }
        }
    }
    if (cat == to_catd(-1)) return;
    message_catalog.store(from_catd(cat));
    redefine_severity_table(cat);
    // Must come last: the release pairs with the acquire in lookup, so a thread that reads 0 also
    // sees the stored catalog handle.
    use_internal_msg.store(0, std::memory_order_release);
}

}  // namespace

// "error %i" and "%d:" both give "i" and match; "%s %d" gives "pi" and "%d %s" gives "ip", so they
// don't. A format that signature refuses matches nothing, not even itself.
bool same_conversions(const char *a, const char *b) {
    Bounded<64> sa, sb;
    return signature(a, sa) && signature(b, sb) && std::strcmp(sa.text, sb.text) == 0;
}

// Binary search for the first entry not below number, so the table must be sorted by ascending
// number. When every entry is smaller, lo ends at the table size, hence the bounds test before the
// last comparison.
const for_msg_entry *find_entry(uint32_t number) {
    size_t lo = 0, hi = FOR_MSGTAB_SIZE;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (for_msgtab_quarn[mid].number < number) lo = mid + 1;
        else hi = mid;
    }
    if (lo < FOR_MSGTAB_SIZE && for_msgtab_quarn[lo].number == number) return &for_msgtab_quarn[lo];
    return nullptr;
}

Text lookup(int number, bool as_format) {
    open_catalog();
    Text r;
    const for_msg_entry *e = number < 0 ? nullptr : find_entry(static_cast<uint32_t>(number));
    if (!e) return r;
    r.found = true;
    r.severity = e->severity;
    r.builtin = r.text = e->text;
    if (use_internal_msg.load(std::memory_order_acquire) == 0) {
        nl_catd cat = to_catd(message_catalog.load());
        if (cat != to_catd(-1) && e->text) {
            const char *t = catalog_text(cat, number, e->text);
            // Without as_format any catalog text is accepted, so a caller that will format the
            // result must pass true. The text points into the catalog and is valid only until it
            // is closed.
            if (t && (!as_format || t == e->text || same_conversions(t, e->text))) r.text = t;
        }
    }
    return r;
}

const char *prefix(int slot) {
    open_catalog();
    return severity_table[slot].load();
}

// Does not open the catalog itself: a catalog's word appears here only after lookup or prefix has
// done so.
const char *facility() { return kavrun_header; }

}  // namespace kst::msg

using namespace kst;

// A positive count only says that arguments follow and that the text is a format; with zero the
// text is copied unformatted, so a '%' in it stays as it is.
extern "C" KST_API const char *for__get_msg(int number, int count, ...) {
    char *out = msg::fmt_buf;
    msg::Text t = msg::lookup(number, count > 0);
    // An unknown number, an entry without text and a placeholder entry all give an empty string,
    // not null.
    if (!t.found || !t.text || std::strcmp(t.text, "place holder") == 0) {
        out[0] = 0;
        return out;
    }
    if (count > 0) {
        va_list ap;
        va_start(ap, count);
        std::vsnprintf(out, sizeof msg::fmt_buf, t.text, ap);
        va_end(ap);
    } else {
        size_t n = std::strlen(t.text);
        if (n > 256) n = 256;
        platform::fast_memcpy(out, t.text, n);
        out[n] = 0;
    }
    return out;
}

extern "C" KST_API void for__message_catalog_close(void) {
    using namespace kst::msg;
    if (use_internal_msg.load() != 0) return;
    // Set before the handle is taken away, so that later lookups turn to the built-in texts.
    use_internal_msg.store(1);
    nl_catd cat = to_catd(message_catalog.exchange(-1));
    for (int i = 0; i < 6; ++i) {
        // The literal is swapped in before the old copy is freed, so the table itself does not
        // point at freed memory.
        const char *p = severity_table[i].exchange(kBuiltinPrefix[i]);
        if (p != kBuiltinPrefix[i]) for__free_vm(const_cast<char *>(p));
    }
    if (cat != to_catd(-1)) catclose(cat);
}
