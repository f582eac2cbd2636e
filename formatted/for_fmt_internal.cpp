#include "formatted/for_fmt_internal.h"

#include <pthread.h>

#include "for_core.h"
#include "for_units.h"

namespace kst::fmt {

__thread lub *quick_blocks[kQuickKinds] = {};
__thread bool quick_busy[kQuickKinds] = {};

namespace {

pthread_key_t quick_keys[kQuickKinds];
bool quick_keys_made = false;
pthread_once_t quick_once = PTHREAD_ONCE_INIT;

void drop_quick_block(void *p) {
    lub *b = static_cast<lub *>(p);
    for (lub *&q : quick_blocks)
        if (q == b) q = nullptr;
    for__free_vm(b->lub_a_fmt_isb);
    for__free_vm(b);
}

void make_quick_keys() {
    for (pthread_key_t &k : quick_keys)
        if (pthread_key_create(&k, drop_quick_block) != 0) return;
    quick_keys_made = true;
}

}  // namespace

lub *make_quick_block(QuickKind k) {
    pthread_once(&quick_once, make_quick_keys);
    if (!quick_keys_made) return nullptr;
    lub *b = nullptr;
    if (for__create_lub(-5, &b) != 0 || !b) return nullptr;
    if (pthread_setspecific(quick_keys[k], b) != 0) {
        for__free_vm(b->lub_a_fmt_isb);
        for__free_vm(b);
        return nullptr;
    }
    quick_blocks[k] = b;
    return b;
}

uint32_t take_internal_file(const uint8_t **desc, const uint64_t **args, io_item_shape &shape, InternalFile &f) {
    io_item_rec file{};
    shape.form = 0;
    shape.rank = 0;
    if (uint32_t rc = for__desc_ret_item(desc, args, &file, &shape)) return rc;
    f.coded = file.type == IO_TYPE_INT1;
    f.base = static_cast<char *>(file.addr);
    f.total = file.len > 0 ? file.len : 0;
    int64_t elem = file.elem > 0 ? file.elem : 0;
    if (shape.form == IO_FORM_CONTIG && !f.coded) elem = f.total;
    const bool array = shape.form == IO_FORM_CONTIG_ELEM || shape.form == IO_FORM_SECTION_ELEM;
    int64_t records = 1;
    if (array) records = elem > 0 ? f.total / elem : 0;
    if (!array) elem = f.total;
    if (f.coded && records > 1) records = 1;
    f.elem = elem;
    f.records = records;
    f.recl = f.coded ? f.total : elem;
    f.section = shape.form == IO_FORM_SECTION_ELEM ? &shape : nullptr;
    return 0;
}

}  // namespace kst::fmt
