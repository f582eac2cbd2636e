// Private to the unit-table sources: what the unit table, the internal-file
// stack, the NEWUNIT numbers and the per-file table share.
#pragma once
#include <cstring>

#include "for_msg.h"
#include "units/for_lub_hold.h"
#include "units/for_lub_mgt.h"
#include "units/for_state_hold.h"

namespace kst::units {

namespace re = kst::reentrancy;

constexpr int kInvalidUnit = FOR_MSG_INVALID_LOGICAL_UNIT_NUMBER;         // 32
constexpr int kRecursive = FOR_MSG_RECURSIVE_I_O_OPERATION;               // 40
constexpr int kNoMemory = FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;            // 41
constexpr int kContention = FOR_MSG_UNRESOLVED_CONTENTION_FOR_QUARN_FORTRAN_RTL_GLOBAL;  // 152
constexpr int kConsistency = FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;      // 8
constexpr int kOverflow = FOR_MSG_INTEGER_ASSIGNMENT_OVERFLOW;            // 550


inline lub_table_slot &slot_at(int i) { return for__lub_table[i]; }

// Only the holder of a block writes its state bits (under the block's lock,
// or on this thread's own cached internal block), so no two writers meet and
// a load and a store do.  Readers without the lock only ask whether the
// block is theirs (locked, owner = self), which their own last stores decide.
[[gnu::always_inline]] inline void set_state(lub *b, uint8_t m) {
    __atomic_store_n(&b->lub_b_flags_state, static_cast<uint8_t>(state_bits(b) | m), __ATOMIC_RELEASE);
}
[[gnu::always_inline]] inline void clear_state(lub *b, uint8_t m) {
    __atomic_store_n(&b->lub_b_flags_state, static_cast<uint8_t>(state_bits(b) & ~m), __ATOMIC_RELEASE);
}



inline int take_flag(int32_t *word) {
    if (re::threaded(cur_mode())) return for__acquire_semaphore_threaded(word);
    if (*word != 0) return kContention;
    *word = 1;
    return 0;
}
inline void drop_flag(int32_t *word) { __atomic_store_n(word, 0, __ATOMIC_RELEASE); }

inline void free_state_block(lub *b) {
    void *s = b->lub_a_fmt_isb;
    if (s == nullptr) return;
    release_hold(s);
    if (b->lub_w_child_depth == 0) for__free_vm(s);
    if (b->lub_a_ldir_isb == s) b->lub_a_ldir_isb = nullptr;
    b->lub_a_fmt_isb = nullptr;
}

void destroy_block(lub *b);
// Takes b's node off the list of blocks being removed (orphan = false) or
// marks it left over.
void settle_evaporated(lub *b, bool orphan);

// The internal-file stack of the calling thread (units -5 and -6).
int acquire_internal(int unit, lub **out, void *blk, int code);
int pop_internal();

inline int stored_code(int code) { return code == FOR_STMT_OPEN_ASYNC ? FOR_STMT_OPEN : code; }

}  // namespace kst::units
