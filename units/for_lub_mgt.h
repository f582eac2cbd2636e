// Library-internal declarations of the unit table shared by the unit sources.
#pragma once
#include <pthread.h>
#include <stdint.h>

#include "core/for_hooks.h"
#include "core/for_reentrancy.h"
#include "for_core.h"
#include "for_units.h"
#include "lub.h"

extern "C" {

// Locks the bucket of a chained unit and finds the first block whose unit is
// not below `unit` (unsigned 32-bit order).  Returns 0 with the bucket locked,
// or the lock failure with nothing locked.
int enter_cr_and_find_lub(int unit, int *slot, lub **found, lub **prev, int keep_evaporated);
int acquire_lub_resource(lub *b);
int process_existing_lub(lub *b, int code);
int find_min_lun(int slot);

// NEWUNIT state: the bitmap of -1..-128, the next wide number, their guard.
extern uint32_t *for__newunit_mask;
extern int32_t for__newunit_curr;
extern int32_t for__newunit_flag;

// Bucket of a file key in for__file_info_hash_table.
uint32_t file_info_bucket_of(const char *key);

// Static blocks of the preconnected units.
extern lub lub_read, lub_accept, lub_type, lub_print, lub_stderr, lub_read_5, lub_print_6;

}  // extern "C"

namespace kst::units {

constexpr int kDirectSlots = FOR_LUB_DIRECT_SLOTS;
constexpr int kBuckets = FOR_LUB_HASH_BUCKETS;
constexpr int kFirstDirectUnit = FOR_UNIT_FIRST_DIRECT;
constexpr int kLastDirectUnit = FOR_UNIT_LAST_DIRECT;

// Units -6 to -1: the internal files (-6, -5) and the units of READ, ACCEPT,
// TYPE and PRINT without a unit (-4 to -1).  No OPEN connects them.
constexpr int kFirstReservedUnit = FOR_UNIT_INTERNAL_TOP;
constexpr int kLastReservedUnit = FOR_UNIT_PRINT;
inline bool reserved_unit(int unit) { return unit >= kFirstReservedUnit && unit <= kLastReservedUnit; }

inline bool is_direct(int unit) { return unit >= kFirstDirectUnit && unit <= kLastDirectUnit; }

// Key of a chained unit, and its slot in for__lub_table.
inline uint32_t unit_key(int unit) {
    return unit > FOR_UNIT_NEWUNIT_FIRST ? static_cast<uint32_t>(unit) - static_cast<uint32_t>(FOR_UNIT_FIRST_DIRECT) : static_cast<uint32_t>(unit);
}
inline int bucket_slot(int unit) { return kDirectSlots + static_cast<int>(unit_key(unit) % kBuckets); }

// The calling thread as the bound thread functions name it.
pthread_t self_thread();
bool same_thread(pthread_t a, pthread_t b);

// The bucket lock of the unit table.
int lock_bucket(int slot);
int unlock_bucket(int slot);

// Gives up the block's own lock (clears the held bit and the owner).
int release_block_lock(lub *b);
bool held_by_caller(const lub *b);

// The slot of a unit in for__lub_table.
inline int slot_of(int unit) { return is_direct(unit) ? direct_slot_index(unit) : bucket_slot(unit); }

// Zeroes a block for reuse, keeping the lock state, the links, the child-I/O
// save stack and, for a preconnected block, the unit number (then kind 1).
void reset_lub(lub *b, bool preconnected);
// The reset of CLOSE and of a failed connection: a preconnected block
// returns to kind 1.
inline void reset_block(lub *b) { reset_lub(b, lub_preconn_kind(b) != LUB_PRECONN_NONE); }

inline uint8_t state_bits(const lub *b) { return __atomic_load_n(&b->lub_b_flags_state, __ATOMIC_ACQUIRE); }
inline bool evaporated(const lub *b) { return (state_bits(b) & LUB_ST_EVAPORATED) != 0; }
inline lub *load_ptr(lub *const &p) { return __atomic_load_n(&p, __ATOMIC_ACQUIRE); }
inline void store_ptr(lub *&p, lub *v) { __atomic_store_n(&p, v, __ATOMIC_RELEASE); }

// A unit block's ownership block, read without a hold (the fast path).
inline aio_block *load_aio(const lub *b) { return __atomic_load_n(&b->lub_a_aio, __ATOMIC_ACQUIRE); }

// The end of a unit connected by OPEN: closed (its waiters look it up again)
// and taken out of the tables.  Unit numbers as the release modes 1 and 2
// receive them.
int close_opened(int unit);
int tear_down_opened(int unit);
// Once the process has started to end, a statement of another thread that
// holds no unit waits for the end instead of starting (true).
bool ending_stops(int code);

// Unlocked chain walks of a bucket announce themselves, so that a block
// unlinked from that bucket is freed only once no walk can still be on it.
// (slot: the bucket's slot in for__lub_table, never a direct one.)
void enter_unlocked_walk(int slot);
void leave_unlocked_walk(int slot);

}  // namespace kst::units
