// Formatted sequential WRITE.  For now it carries out formats made of
// literal (nH, quoted) and A edit descriptors over CHARACTER items, which is
// what the run-time core's own records need.
#include <cstdint>
#include <cstring>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "lub.h"
#include "records/for_records.h"

namespace {

struct FormatText {
    int64_t length;
    const char *text;
};

struct Item {
    const char *data;
    int64_t length;
};

class Record {
public:
    explicit Record(lub *b) : p_(b->lub_a_rec_start), end_(b->lub_a_data_end) {}
    void put(const char *s, int64_t n) {
        int64_t room = end_ - p_;
        if (n > room) n = room;
        if (n > 0) std::memcpy(p_, s, static_cast<size_t>(n));
        if (n > 0) p_ += n;
    }
    char *fill() const { return p_; }

private:
    char *p_;
    char *end_;
};

// Walks the format once, taking items for A descriptors; returns 0 or 62.
int edit(const FormatText &f, const Item *items, int count, Record &rec) {
    const char *s = f.text;
    const char *e = f.text + f.length;
    int next = 0;
    while (s < e && *s != '(') ++s;
    if (s == e) return 62;
    ++s;
    while (s < e && *s != ')') {
        if (*s == ',' || *s == ' ') { ++s; continue; }
        if (*s >= '0' && *s <= '9') {
            int64_t n = 0;
            while (s < e && *s >= '0' && *s <= '9') n = n * 10 + (*s++ - '0');
            if (s == e || (*s != 'H' && *s != 'h') || e - s - 1 < n) return 62;
            rec.put(s + 1, n);
            s += 1 + n;
            continue;
        }
        if (*s == '\'' || *s == '"') {
            const char q = *s++;
            while (s < e) {
                if (*s == q) {
                    if (s + 1 < e && s[1] == q) { rec.put(s, 1); s += 2; continue; }
                    break;
                }
                rec.put(s++, 1);
            }
            if (s == e) return 62;
            ++s;
            continue;
        }
        if (*s == 'A' || *s == 'a') {
            ++s;
            if (next < count) {
                rec.put(items[next].data, items[next].length);
                ++next;
            }
            continue;
        }
        return 62;
    }
    return 0;
}

}  // namespace

extern "C" KST_API int for_write_seq_fmt(void *statement, int unit, uint64_t control, const void *items,
                                         const void *arguments, const void *format, ...) {
    // The item list: {type, form} pairs with argument words; CHARACTER items
    // given as {length, address} until the end-of-statement item.
    Item list[16];
    int count = 0;
    const io_item_desc *d = static_cast<const io_item_desc *>(items);
    const uint64_t *w = static_cast<const uint64_t *>(arguments);
    while (d && d->type != IO_TYPE_END && count < 16) {
        if (d->type == IO_TYPE_CHARACTER && d->form == IO_FORM_LEN_ADDR) {
            list[count].length = static_cast<int64_t>(w[0]);
            list[count].data = reinterpret_cast<const char *>(w[1]);
            ++count;
            w += 2;
        }
        ++d;
    }
    lub *b = nullptr;
    int rc = for__acquire_lun(unit, &b, statement, 5);
    if (rc != 0) {
        if (control & IO_CTL_ERR) return rc;
        for__issue_diagnostic(rc, 2, unit, "unknown");
        return rc;
    }
    kst::lub_put(b, kst::lub_v_err_given, control & IO_CTL_ERR);
    kst::lub_put(b, kst::lub_v_end_given, control & IO_CTL_END);
    kst::lub_put(b, kst::lub_v_iostat_given, (control & IO_CTL_BIT(31)) && (control & IO_CTL_BIT(47)));
    int kind = 1;
    if (!kst::lub_test(b, kst::lub_v_opened)) {
        rc = for__open_default(b, 1, 4, 1);
        if (rc) kind = 2;
    }
    if (rc == 0 && for__flush_readahead(b, 0) != 0) rc = 38;
    if (rc == 0) rc = kst::records::begin_output_record(b, true);
    if (rc == -1) rc = 44;
    if (rc == 0) {
        Record rec(b);
        const FormatText *f = static_cast<const FormatText *>(format);
        rc = (control & IO_CTL_FMT_TEXT) && f ? edit(*f, list, count, rec) : 62;
        if (rc == 0) {
            b->lub_a_rec_start = rec.fill();
            rc = for__put_sf(b);
        }
    }
    if (rc == 0) return for__release_lun(unit);
    return for__io_return(kind, rc, rc, b);
}
