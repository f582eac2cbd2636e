// Stepping through array sections element by element, and lengthening the
// current output record when the next value does not fit.
#include <iterator>

#include "for_core.h"
#include "for_items.h"
#include "for_msg.h"
#include "lub.h"
#include "platform/fast_mem.h"
#include "records/for_record_cursor.h"
#include "records/for_stmt.h"

extern "C" KST_API void *for__next_array_element(const io_item_shape *shape, int64_t *index) {
    const int32_t rank = shape->rank > IO_MAX_RANK ? IO_MAX_RANK : shape->rank;
    if (rank < 1) return reinterpret_cast<void *>(shape->origin);
    // Offsets were bounded when the section was decoded; unsigned arithmetic
    // keeps an out-of-range vector from being undefined behaviour.
    uint64_t address = shape->origin;
    for (int32_t d = 0; d < rank; ++d) {
        const io_item_dim &dim = shape->dim[d];
        address += (static_cast<uint64_t>(index[d]) - static_cast<uint64_t>(dim.lower)) *
                   static_cast<uint64_t>(dim.stride);
    }
    for (int32_t d = 0; d < rank; ++d) {
        const io_item_dim &dim = shape->dim[d];
        if (index[d] < dim.upper) {
            ++index[d];
            break;
        }
        if (index[d] == dim.upper) index[d] = dim.lower;
    }
    return reinterpret_cast<void *>(address);
}

namespace {

// The buffer pointers that must follow the buffer when it moves.
constexpr char *lub::*kBufferPointers[] = {
    &lub::lub_a_rec_start, &lub::lub_a_pending_end, &lub::lub_a_rec_base, &lub::lub_a_fmt_fill,
    &lub::lub_a_cur,       &lub::lub_a_high_water,  &lub::lub_a_mark,
};

constexpr int64_t round4(int64_t v) { return v <= 0 ? v : ((v + 3) / 4) * 4; }

}  // namespace

// Growth keeps lub_a_data_end inside the usable buffer, changes no size
// field before a reallocation has succeeded, and answers a unit whose
// records may not grow with 66 (the record overflows), not with 41.
extern "C" KST_API uint32_t for__adjust_buffer(lub *b, int64_t need, int64_t want) {
    const bool bounded = kst::lub_test(b, kst::lub_v_bounded_growth);
    const bool growable = bounded || kst::lub_test(b, kst::lub_v_growable_rec);
    if (!growable || b->lub_b_rectype == LUB_RECTYPE_FIXED || b->lub_b_rectype == LUB_RECTYPE_SEGMENTED)
        return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    if (need < 0) need = 0;
    if (want < 0) want = 0;
    const bool words = kst::lub_test(b, kst::lub_v_unformatted) &&
                       !kst::lub_test(b, kst::lub_v_ret_bit4);
    int64_t step = need > want ? need : want;
    if (words) {
        need = round4(need);
        step = round4(step);
    }
    const int64_t capacity = b->lub_q_recl;
    const int64_t size = b->lub_q_buffer_size;
    const int64_t used = b->lub_a_data_end - b->lub_a_buffer;
    if (used < 0 || used > size) return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    int64_t cap_need, cap_step;
    if (__builtin_add_overflow(capacity, need, &cap_need) || __builtin_add_overflow(capacity, step, &cap_step))
        return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    // Without RECL= (growth not bounded) there is no largest record: the
    // record grows as long as memory allows.
    if (b->lub_q_recl_bytes != 0 && bounded) {
        const int64_t limit = b->lub_q_recl_bytes + b->lub_b_rec_overhead;
        if (cap_need > limit) return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
        if (cap_step > limit) step = limit - capacity;
    }
    if (step < need) step = need;
    auto grow_spec = [&](int64_t n) {
        if (!bounded) b->lub_q_recl_spec += words ? n / 4 : n;
    };

    if (used + step <= size) {
        int64_t add = want < step ? want : step;
        if (add < need) add = need;
        b->lub_q_recl += add;
        b->lub_a_data_end += add;
        grow_spec(add);
    } else if (used + need <= size) {
        b->lub_q_recl += need;
        b->lub_a_data_end += need;
        grow_spec(need);
    } else {
        int64_t new_size;
        if (__builtin_add_overflow(size, step, &new_size) || new_size > INT64_MAX - LUB_GUARD_SIZE) return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
        int64_t offset[std::size(kBufferPointers)];
        for (size_t i = 0; i < std::size(kBufferPointers); ++i) {
            char *p = b->*kBufferPointers[i];
            offset[i] = p ? p - b->lub_a_buffer : -1;
        }
        void *mem = b->lub_a_buffer;
        if (for__realloc_vm(new_size + LUB_GUARD_SIZE, &mem, size + LUB_GUARD_SIZE) != 0 || !mem) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
        b->lub_a_buffer = static_cast<char *>(mem);
        b->lub_q_buffer_size = new_size;
        b->lub_q_recl += step;
        grow_spec(step);
        kst::lub_put_guard(b);
        for (size_t i = 0; i < std::size(kBufferPointers); ++i)
            if (offset[i] >= 0) b->*kBufferPointers[i] = b->lub_a_buffer + offset[i];
        b->lub_a_data_end = b->lub_a_buffer + used + step;
    }
    if (kst::lub_test(b, kst::lub_v_formatted)) {
        char *from = kst::records::record_cursor(b).tab_limit();
        if (from && from >= b->lub_a_buffer && from < b->lub_a_data_end)
            kst::platform::fast_memset(from, ' ', static_cast<size_t>(b->lub_a_data_end - from));
    }
    return 0;
}
