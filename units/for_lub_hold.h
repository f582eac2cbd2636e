// The quick hold and release of a unit of a direct slot.  They are the
// bodies of for__acquire_lun and for__release_lun, and inline in the
// statements that run most, where the statement code is a constant and the
// unit block stays in a register; every other case goes the full way in
// for_lub_mgt.cpp.
#pragma once
#include "core/for_vm.h"
#include "for_file_info.h"
#include "units/for_lub_mgt.h"
#include "units/for_unit_ownership.h"

namespace kst::units {

inline int cur_mode() { return reentrancy::mode(); }

inline pthread_t owner_of(const lub *b) { return __atomic_load_n(&b->lub_q_owner_thread, __ATOMIC_ACQUIRE); }
inline void set_owner(lub *b, pthread_t t) { __atomic_store_n(&b->lub_q_owner_thread, t, __ATOMIC_RELEASE); }

// A block just taken for `me` (its state bits st as read before): owned,
// marked held, no inner holds yet.
[[gnu::always_inline]] inline void mark_held(lub *b, pthread_t me, uint8_t st) {
    set_owner(b, me);
    __atomic_store_n(&b->lub_b_flags_state, static_cast<uint8_t>(st | LUB_ST_LOCKED), __ATOMIC_RELEASE);
    b->lub_w_hold_depth = 0;
}
[[gnu::always_inline]] inline void mark_held(lub *b, pthread_t me) { mark_held(b, me, state_bits(b)); }

// Statement block: its second word is the unit pointer.
inline void link_statement(void *blk, lub *b) {
    if (blk) static_cast<lub **>(blk)[1] = b;
    b->lub_a_stmt_block = static_cast<io_stmt_block *>(blk);
}
inline void unlink_statement(io_stmt_block *blk) {
    if (blk) reinterpret_cast<lub **>(blk)[1] = nullptr;
}

// What a statement's hold reads of its thread, kept together: one
// thread-pointer offset reaches all of it.
struct ThreadHolds {
    pthread_t self;   // the id the bound functions give, 0 until first asked
    // self, once a full acquisition has ended on this thread: the library
    // is started and the thread is noted as a holder, so the quick hold
    // need not look at either again.
    pthread_t quick;
    uint32_t held;    // table units this thread holds (inner holds and walk hand-outs included)
};
// Initialised statically (constinit): its readers need no per-thread
// initialisation call first.
extern thread_local constinit ThreadHolds thread_holds __attribute__((tls_model("initial-exec")));

// Set once the process starts to end (see for_lub_mgt.cpp).
extern int32_t process_ending;

// Read first: every statement of every thread passes here, and a store each
// time would keep the flag's cache line moving between them.
[[gnu::always_inline]] inline void mark_exit_handler_needed() {
    if (__atomic_load_n(&for__l_exit_hand_decl, __ATOMIC_RELAXED) == 0)
        __atomic_store_n(&for__l_exit_hand_decl, 1, __ATOMIC_RELAXED);
}

// The owner and held fields of a recursion-checked lock record.
[[gnu::always_inline]] inline void mark_record(global_resource &g, pthread_t me) {
    __atomic_store_n(&g.owner, static_cast<int64_t>(me), __ATOMIC_RELEASE);
    __atomic_store_n(&g.held, 1, __ATOMIC_RELEASE);
}
[[gnu::always_inline]] inline void unmark_record(global_resource &g) {
    __atomic_store_n(&g.held, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&g.owner, static_cast<int64_t>(-1), __ATOMIC_RELEASE);
}

// The marks every statement sets or clears in lub_b_flags_subrec, as the
// mask it keeps (low byte, never 0) and the bits it sets (high byte).
constexpr uint16_t statement_marks(int stored) {
    uint8_t keep = static_cast<uint8_t>(~(LUB_SUB_MSG_POSITION | LUB_SUB_STRIP_CRS));
    uint8_t set = 0;
    if (stored == FOR_STMT_REWIND)
        set = LUB_SUB_REWOUND;
    else if (stored != FOR_STMT_INQUIRE && stored != FOR_STMT_WAIT && stored != FOR_STMT_EOF)
        keep = static_cast<uint8_t>(keep & ~LUB_SUB_REWOUND);
    return static_cast<uint16_t>(keep | set << 8);
}

// The same, looked up, for every code that the quick hold takes; 0 for the
// OPENs, which it leaves to the full way.
struct QuickMarks {
    uint16_t of[FOR_STMT_LAST + 1];
    constexpr QuickMarks() : of{} {
        for (int code = 0; code <= FOR_STMT_LAST; ++code)
            of[code] = code >= FOR_STMT_OPEN_ASYNC && code <= FOR_STMT_OPEN_NEWUNIT ? 0 : statement_marks(code);
    }
};
inline constexpr QuickMarks kQuickMarks;

// The statement's kind and its marks.
[[gnu::always_inline]] inline void put_marks(lub *b, int stored, uint16_t marks) {
    b->lub_b_stmt_kind = static_cast<uint8_t>(stored);
    b->lub_b_flags_subrec = static_cast<uint8_t>((b->lub_b_flags_subrec & marks) | marks >> 8);
}

// A unit of a direct slot other than the internal files, for a statement
// other than an OPEN: the only ones the quick hold takes.
// (The slot of such a unit, with its offset folded into the address.)
[[gnu::always_inline]] inline lub_table_slot &direct_slot(int unit) {
    return (for__lub_table - FOR_UNIT_FIRST_DIRECT)[static_cast<long>(unit)];
}
[[gnu::always_inline]] inline bool quick_unit(int unit) {
    return static_cast<unsigned>(unit) + 4u <= unsigned{kLastDirectUnit + 4};
}
// Its marks, or 0 for a statement the quick hold leaves to the full way.
[[gnu::always_inline]] inline uint16_t quick_marks(int code) {
    return static_cast<unsigned>(code) <= unsigned{FOR_STMT_LAST} ? kQuickMarks.of[code] : uint16_t{0};
}

// The full ways, out of line (for_lub_mgt.cpp).
int acquire_lun_full(int unit, lub **out, void *blk, int code);
int undo_take(lub *b, aio_block *a, int unit, lub **out, void *blk, int code);
int take_pending(int unit, lub *b, lub **out, int stored);
int release_lun_full(int unit);
int give_back_opened(aio_block *a);

// How a statement's unit was held, for its release: by the quick way (the
// holder's id and the ownership block, null for the block's own lock), or
// not (quick false).
struct Hold {
    bool quick = false;
    pthread_t me = 0;
    aio_block *a = nullptr;
};

// The common statement first: a unit of a direct slot, in threaded mode,
// whose block nobody holds, on a thread that has had a unit before.  The
// slot's block is taken without the slot lock: its own lock (or, for a
// unit connected by OPEN, its ownership block) is tried with one atomic
// step, then the slot and the block are checked again under it.  That is
// enough because a block stops being a slot's head only while its lock is
// held (removal) or once it is marked evaporated, that mark is set only
// under its lock, and an ownership block is attached or taken away only by
// the unit's holder: a block that we hold, that is still the head with the
// same ownership block and not marked, is the unit's block and stays so
// until we let it go, just as the slot lock would have handed it out.
// Should the block have left the slot meanwhile, its memory is still a
// block, and an ownership block still an ownership block (neither is ever
// freed); one taken by mistake goes back.  Anything else (a held block,
// another thread's or ours for a nested statement) goes the locked way.
[[gnu::always_inline]] inline int hold_unit(int unit, lub **out, void *blk, int code, Hold *how = nullptr) {
    ThreadHolds &t = thread_holds;
    const pthread_t me = t.quick;
    const uint16_t marks = quick_marks(code);
    if (__builtin_expect(!quick_unit(unit) || marks == 0 || me == 0 || !reentrancy::threaded(cur_mode()), 0))
        return acquire_lun_full(unit, out, blk, code);
    lub_table_slot &s = direct_slot(unit);
    lub *b = load_ptr(s.head);
    if (__builtin_expect(b == nullptr, 0)) return acquire_lun_full(unit, out, blk, code);
    aio_block *a = load_aio(b);
    // A signal between taking the lock and marking the block held would
    // leave a unit that the exit walk neither finds held nor can take: it
    // waits until the steps are done.
    vm::enter();
    if (!(a != nullptr ? aio::try_take(a, me, code) : reentrancy::unit_try_lock(&b->lub_lock))) {
        vm::leave();
        return acquire_lun_full(unit, out, blk, code);
    }
    // Once the process ends, the full way decides whether this statement
    // may still start.
    const uint8_t st = state_bits(b);
    if (__builtin_expect(load_ptr(s.head) != b || load_aio(b) != a || (st & LUB_ST_EVAPORATED) != 0 ||
                             __atomic_load_n(&process_ending, __ATOMIC_ACQUIRE) != 0,
                         0))
        return undo_take(b, a, unit, out, blk, code);
    if (a == nullptr) mark_record(b->lub_lock, me);
    mark_held(b, me, st);
    ++t.held;
    mark_exit_handler_needed();
    *out = b;
    link_statement(blk, b);
    put_marks(b, code, marks);
    vm::leave();
    // Another unit's record on the same file waits to be written first (an
    // unformatted unit only forgets the mark).
    const file_info_entry *e = b->lub_a_file_info;
    if (__builtin_expect(e != nullptr && e->lf_b_pending != 0, 0) &&
        (!lub_test(b, lub_v_formatted) || b->lub_w_child_depth == 0))
        return take_pending(unit, b, out, code);
    if (how) *how = {true, me, a};
    return 0;
}

// Whether a release must go the full way: the block not held by `me` for
// one statement, a unit being connected, a child data transfer, an inner
// statement of the holder or overrides to undo.
[[gnu::always_inline]] inline bool rare_release(const lub *b, uint8_t st, pthread_t me) {
    return (st & (LUB_ST_LOCKED | LUB_ST_CONNECTING)) != LUB_ST_LOCKED || owner_of(b) != me ||
           b->lub_w_child_depth != 0 || b->lub_w_hold_depth != 0 || (b->lub_b_overrides & LUB_OVR_MODES) != 0;
}

// The quick release itself: the statement unlinked, the block or its
// ownership block given back.
[[gnu::always_inline]] inline int let_go(lub *b, aio_block *a, uint8_t st) {
    unlink_statement(b->lub_a_stmt_block);
    b->lub_a_stmt_block = nullptr;
    ThreadHolds &t = thread_holds;
    if (t.held != 0) --t.held;
    vm::enter();
    __atomic_store_n(&b->lub_b_flags_state, static_cast<uint8_t>(st & ~LUB_ST_LOCKED), __ATOMIC_RELEASE);
    set_owner(b, 0);
    if (a != nullptr) {
        const bool given = reentrancy::lone_thread() ? aio::try_give_back(a) : aio::try_give_back_keeping(a, b);
        if (!given) give_back_opened(a);
    } else {
        unmark_record(b->lub_lock);
        reentrancy::unit_unlock(&b->lub_lock);
    }
    vm::leave();
    return 0;
}

// The common end first: a unit of a direct slot that the caller holds for
// one statement, outside a child data transfer (overrides to undo, a holder
// found by the bound thread comparison, a unit being connected: the full
// way).
[[gnu::always_inline]] inline int release_unit(int unit) {
    ThreadHolds &t = thread_holds;
    const pthread_t me = t.quick;
    if (__builtin_expect(!quick_unit(unit) || me == 0, 0)) return release_lun_full(unit);
    lub *b = load_ptr(direct_slot(unit).head);
    if (__builtin_expect(b == nullptr, 0)) return release_lun_full(unit);
    const uint8_t st = state_bits(b);
    if (__builtin_expect(rare_release(b, st, me), 0)) return release_lun_full(unit);
    aio_block *a = b->lub_a_aio;
    if (__builtin_expect(a == nullptr && !reentrancy::threaded(cur_mode()), 0)) return release_lun_full(unit);
    return let_go(b, a, st);
}

// The release of the block b of unit that this statement holds as `how`
// says: after a quick hold the slot, the thread and the ownership block are
// known already (a holder's block stays its slot's block, and only the
// holder attaches or takes away an ownership block).
[[gnu::always_inline]] inline int release_held(int unit, lub *b, const Hold &how) {
    if (!how.quick) return release_unit(unit);
    const uint8_t st = state_bits(b);
    if (__builtin_expect(rare_release(b, st, how.me), 0)) return release_lun_full(unit);
    return let_go(b, how.a, st);
}

}  // namespace kst::units
