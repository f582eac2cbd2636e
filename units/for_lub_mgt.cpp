// The unit table: finding, creating and holding unit blocks for a
// statement, removing them, and the walk over all units.
#include "units/for_lub_mgt.h"

#include <cstring>

#include "core/for_reentrancy.h"
#include "for_core.h"
#include "platform/fast_mem.h"

extern "C" {

lub_table_slot for__lub_table[FOR_LUB_TABLE_SLOTS];
file_info_bucket for__file_info_hash_table[FOR_FILE_INFO_BUCKETS];

}  // extern "C"

namespace kst::units {
namespace {

constexpr int kRecursive = 40;
constexpr int kContention = 152;
constexpr int kInvalidUnit = 32;
constexpr int kWalkStuck = 2;

using kst::reentrancy::threaded;

// A program that never ran start-up binds the thread functions on first use.
void ensure_initialized() {
    if (__atomic_load_n(&for__reentrancy_initialized, __ATOMIC_ACQUIRE) == 0) for__reentrancy_init();
    if (__atomic_load_n(&for__aio_initialized, __ATOMIC_ACQUIRE) == 0) for__aio_init();
}

pthread_t self() { return pthread_self_ptr(); }
bool same_thread(pthread_t a, pthread_t b) { return pthread_equal_ptr(a, b) != 0; }

// The owner and held fields are read by other threads without the lock.
int64_t lock_owner(const global_resource &r) { return __atomic_load_n(&r.owner, __ATOMIC_RELAXED); }
int32_t lock_held(const global_resource &r) { return __atomic_load_n(&r.held, __ATOMIC_RELAXED); }
void set_owner(global_resource &r, int64_t owner, int32_t held) {
    __atomic_store_n(&r.owner, owner, __ATOMIC_RELAXED);
    __atomic_store_n(&r.held, held, __ATOMIC_RELAXED);
}

bool lock_held_by_self(const global_resource &r) {
    return lock_held(r) && same_thread(static_cast<pthread_t>(lock_owner(r)), self());
}

int lock_direct_slot(lub_table_slot &s) {
    if (threaded(kst::reentrancy::mode())) {
        if (lock_held_by_self(s.lock)) return kRecursive;
        if (for__resource_acquire(&s.lock) != 0) return kContention;
        set_owner(s.lock, static_cast<int64_t>(self()), 1);
    } else if (for__resource_acquire(&s.lock) != 0) {
        return kRecursive;
    }
    s.busy = 1;
    s.busy_owner = static_cast<uint64_t>(self());
    return 0;
}

int unlock_direct_slot(lub_table_slot &s) {
    s.busy = 0;
    s.busy_owner = 0;
    if (threaded(kst::reentrancy::mode())) set_owner(s.lock, -1, 0);
    if (for__resource_release(&s.lock) != 0) {
        s.busy = 1;
        return kContention;
    }
    return 0;
}

int lock_bucket(lub_table_slot &s) {
    if (for__resource_acquire(&s.lock) != 0) return kContention;
    if (kst::reentrancy::asynchronous(kst::reentrancy::mode())) for__disable_asynch_deliv_private(&s.saved_mask);
    return 0;
}

int unlock_bucket(lub_table_slot &s) {
    if (kst::reentrancy::asynchronous(kst::reentrancy::mode())) for__enable_asynch_deliv_private(s.saved_mask);
    return for__resource_release(&s.lock);
}

uint32_t u32(int64_t unit) { return static_cast<uint32_t>(unit); }

// First block of a chain whose unit is not below `unit` (unsigned order).
lub *find_in_chain(lub *head, int unit, lub **prev) {
    lub *p = nullptr;
    lub *b = head;
    while (b != nullptr && u32(b->lub_q_unit) < u32(unit)) {
        p = b;
        b = b->lub_a_next;
    }
    if (prev) *prev = p;
    return b;
}

int key_of(int64_t unit) { return unit > -7 ? static_cast<int>(unit) + 6 : static_cast<int>(unit); }

int find_min_lun(const lub_table_slot &s) {
    int64_t m = 0x7fffffff;
    for (lub *b = s.head; b != nullptr; b = b->lub_a_next)
        if (b->lub_q_unit < m) m = b->lub_q_unit;
    return static_cast<int>(m);
}

void finish(lub *b, void *statement, int code) {
    b->lub_a_stmt_block = static_cast<io_stmt_block *>(statement);
    b->lub_b_stmt_kind = static_cast<uint8_t>(code == 6 ? 9 : code);
    // REWIND marks the unit rewound; INQUIRE and the error path keep the mark.
    if (code == 12) b->lub_b_flags_subrec |= LUB_SUB_REWOUND;
    else if (code != 15) b->lub_b_flags_subrec &= static_cast<uint8_t>(~LUB_SUB_REWOUND);
    b->lub_b_flags_subrec &= static_cast<uint8_t>(~(LUB_SUB_MSG_POSITION | LUB_SUB_STRIP_CRS));
}

void note_unit_handed_out() { __atomic_store_n(&for__l_exit_hand_decl, 1, __ATOMIC_RELAXED); }

// Iterator guard against a caller that never moves on.
int looper = 4;
int old_context = -2;
lub *old_star_lub = nullptr;

bool stuck_caller(lub *cursor, int context) {
    if (looper <= 0) return true;
    if (context == old_context) {
        if (context != -1 && cursor != nullptr && cursor == old_star_lub) {
            --looper;
        } else {
            looper = 4;
            old_star_lub = cursor;
        }
    } else {
        looper = 4;
        old_context = context;
        old_star_lub = cursor;
    }
    return false;
}

}  // namespace

bool held_by_self(const lub *b) noexcept {
    if (threaded(kst::reentrancy::mode())) return lock_held_by_self(b->lub_lock);
    return __atomic_load_n(&b->lub_lock.guard, __ATOMIC_RELAXED) == 1;
}

int take_block(lub *b) noexcept {
    pthread_t me = self();
    if (b->lub_w_child_depth != 0 && same_thread(b->lub_q_owner_thread, me)) return 0;
    if (threaded(kst::reentrancy::mode())) {
        if (lock_held_by_self(b->lub_lock)) return kRecursive;
        if (for__resource_acquire(&b->lub_lock) != 0) return kContention;
        set_owner(b->lub_lock, static_cast<int64_t>(me), 1);
    } else if (for__resource_acquire(&b->lub_lock) != 0) {
        return kRecursive;
    }
    b->lub_q_owner_thread = me;
    b->lub_b_flags_state |= LUB_ST_LOCKED;
    return 0;
}

int give_up_block(lub *b) noexcept {
    b->lub_b_flags_state &= static_cast<uint8_t>(~LUB_ST_LOCKED);
    b->lub_q_owner_thread = 0;
    if (threaded(kst::reentrancy::mode())) set_owner(b->lub_lock, -1, 0);
    if (for__resource_release(&b->lub_lock) != 0) {
        b->lub_b_flags_state |= LUB_ST_LOCKED;
        return kContention;
    }
    return 0;
}

void reset_block(lub *b) noexcept {
    pthread_t owner = b->lub_q_owner_thread;
    lub *next = b->lub_a_next;
    udio_save_rec *save = b->lub_a_udio_save;
    uint8_t locked = b->lub_b_flags_state & LUB_ST_LOCKED;
    int64_t unit = b->lub_q_unit;
    bool preconnected = kst::lub_preconn_kind(b) != LUB_PRECONN_NONE;
    char *from = reinterpret_cast<char *>(&b->lub_a_aio);
    kst::platform::fast_memset(from, 0, sizeof(lub) - static_cast<size_t>(from - reinterpret_cast<char *>(b)));
    b->lub_q_owner_thread = owner;
    b->lub_a_next = next;
    b->lub_a_udio_save = save;
    b->lub_b_flags_state = locked;
    if (preconnected) {
        b->lub_q_unit = unit;
        kst::lub_set_preconn_kind(b, LUB_PRECONN_STREAM);
    }
}

}  // namespace kst::units

using namespace kst::units;

extern "C" {

KST_API int for__create_lub(int unit, lub **out) {
    void *p = nullptr;
    int rc = for__get_vm(sizeof(lub), 1, &p);
    if (rc != 0) {
        *out = nullptr;
        return rc;
    }
    auto *b = static_cast<lub *>(p);
    kst::platform::fast_memset(b, 0, sizeof(lub));
    b->lub_q_owner_thread = pthread_self_ptr ? pthread_self_ptr() : 0;
    b->lub_q_unit = unit;
    if (!is_direct(unit)) {
        pthread_mutex_init(&b->lub_lock.mutex, nullptr);
        b->lub_lock.owner = -1;
    }
    *out = b;
    return 0;
}

KST_API int for__acquire_lun(int unit, lub **out, void *statement, int code) {
    bool newunit = code == 7 || code == 10;
    if (code == 7) code = 6;
    if (code == 10) code = 9;
    ensure_initialized();
    if (code == 6 && !threaded(kst::reentrancy::mode())) {
        int two = FOR_REENTRANCY_THREADED;
        for_set_reentrancy(&two);
    }
    // Internal files get their pseudo-units with the internal-file statements.
    if (unit == -5 || unit == -6) return kInvalidUnit;

    lub_table_slot &s = for__lub_table[slot_of(unit)];
    lub *b = nullptr;
    if (is_direct(unit)) {
        int rc = lock_direct_slot(s);
        if (rc != 0) return rc;
        b = s.head;
        if (b != nullptr) {
            if (!held_by_self(b)) rc = take_block(b);
        } else if ((rc = for__create_lub(unit, &b)) == 0) {
            if ((rc = take_block(b)) == 0) s.head = b;
            else for__free_vm(b);
        }
        int unlock_rc = unlock_direct_slot(s);
        if (rc == 0) rc = unlock_rc;
        if (rc != 0) {
            *out = nullptr;
            return rc;
        }
    } else {
        int rc = lock_bucket(s);
        if (rc != 0) return rc;
        lub *prev = nullptr;
        lub *found = find_in_chain(s.head, unit, &prev);
        if (found != nullptr && found->lub_q_unit == unit) {
            b = found;
            rc = take_block(b);
            if (rc == kRecursive && b->lub_w_child_depth != 0) rc = 0;
        } else if (unit < -6 && !newunit) {
            rc = kInvalidUnit;
        } else if ((rc = for__create_lub(unit, &b)) == 0) {
            b->lub_a_next = found;
            if (prev) prev->lub_a_next = b;
            else s.head = b;
            rc = take_block(b);
        }
        unlock_bucket(s);
        if (rc != 0) {
            *out = nullptr;
            return rc;
        }
    }
    note_unit_handed_out();
    finish(b, statement, code);
    *out = b;
    return 0;
}

KST_API int for__release_lun(int unit) {
    if (unit == -5 || unit == -6) return 0;
    ensure_initialized();
    lub_table_slot &s = for__lub_table[slot_of(unit)];
    lub *b = is_direct(unit) ? s.head : find_in_chain(s.head, unit, nullptr);
    if (b == nullptr || b->lub_a_aio != nullptr || b->lub_q_unit != unit) return 0;

    uint8_t o = b->lub_b_overrides;
    if (o & LUB_OVR_BLANK)
        b->lub_b_flags_access = static_cast<uint8_t>((b->lub_b_flags_access & ~LUB_ACC_BLANK_NULL) |
                                                     ((b->lub_b_flags_access & LUB_ACC_BLANK_SAVED) >> 1));
    if (o & LUB_OVR_DECIMAL) b->lub_b_decimal = b->lub_b_decimal_saved;
    if (o & LUB_OVR_DELIM) b->lub_b_delim = b->lub_b_delim_saved;
    if (o & LUB_OVR_PAD)
        b->lub_b_flags_pad = static_cast<uint8_t>((b->lub_b_flags_pad & ~LUB_PAD_YES) |
                                                  ((b->lub_b_flags_pad & LUB_PAD_SAVED) >> 1));
    if (o & LUB_OVR_ROUND) b->lub_b_round = b->lub_b_round_saved;
    if (o & LUB_OVR_SIGN) b->lub_b_sign = b->lub_b_sign_saved;
    b->lub_b_overrides = static_cast<uint8_t>(o & ~LUB_OVR_MODES);
    b->lub_a_stmt_block = nullptr;

    if (b->lub_w_child_depth != 0 && same_thread(b->lub_q_owner_thread, self())) return 0;
    int rc = give_up_block(b);
    return is_direct(unit) ? 0 : rc;
}

KST_API int for__deallocate_lub(int unit) {
    if (unit == -5 || unit == -6) return 0;
    ensure_initialized();
    lub_table_slot &s = for__lub_table[slot_of(unit)];
    if (is_direct(unit)) {
        lub *b = s.head;
        if (b == nullptr || b->lub_a_aio != nullptr) return 0;
        b->lub_a_stmt_block = nullptr;
        if (kst::lub_preconn_kind(b) != LUB_PRECONN_NONE) {
            // The static preconnected blocks stay, ready for a new default connection.
            reset_block(b);
            b->lub_b_flags_subrec |= LUB_SUB_PRECONN_CLOSED;
            give_up_block(b);
            return 0;
        }
        bool parent_holds = b->lub_w_child_depth != 0 && same_thread(b->lub_q_owner_thread, self());
        int rc = 0;
        if (!parent_holds && held_by_self(b) && (rc = give_up_block(b)) != 0) return rc;
        if ((rc = lock_direct_slot(s)) != 0) return rc;
        // Waits for a statement of another thread on the unit to end.
        if ((rc = take_block(b)) != 0) {
            unlock_direct_slot(s);
            return rc;
        }
        s.head = nullptr;
        rc = unlock_direct_slot(s);
        give_up_block(b);
        for__free_vm(b);
        return rc;
    }
    lub *b = find_in_chain(s.head, unit, nullptr);
    if (b == nullptr || b->lub_q_unit != unit) return 0;
    bool parent_holds = b->lub_w_child_depth != 0 && same_thread(b->lub_q_owner_thread, self());
    int rc = 0;
    if (!parent_holds && held_by_self(b) && (rc = give_up_block(b)) != 0) return rc;
    if ((rc = lock_bucket(s)) != 0) return rc;
    lub *prev = nullptr;
    lub *found = find_in_chain(s.head, unit, &prev);
    if (found == b) {
        if ((rc = take_block(b)) != 0) {
            unlock_bucket(s);
            return rc;
        }
        if (prev) prev->lub_a_next = b->lub_a_next;
        else s.head = b->lub_a_next;
    }
    unlock_bucket(s);
    if (found != b) return 0;
    give_up_block(b);
    for__free_vm(b);
    return 0;
}

KST_API int for__get_next_lub(lub **cursor, int *context, int code) {
    ensure_initialized();
    if (stuck_caller(*cursor, *context)) return kWalkStuck;
    int ctx = *context;
    int start;
    if (ctx == -1) {
        start = 0;
    } else if (ctx >= 0 && ctx < FOR_LUB_DIRECT_SLOTS) {
        start = ctx + 1;
    } else {
        // Going on within the bucket of the unit the context names.
        int u = ctx > 0 ? ctx - 6 : ctx;
        int slot = slot_of(u);
        lub_table_slot &s = for__lub_table[slot];
        int rc = lock_bucket(s);
        if (rc != 0) return rc;
        int c = s.head ? key_of(find_min_lun(s)) : ctx;
        *context = c;
        lub *candidate = nullptr;
        lub *b = s.head;
        while (b != nullptr && b != *cursor) b = b->lub_a_next;
        candidate = b != nullptr ? b->lub_a_next : find_in_chain(s.head, u, nullptr);
        if (candidate != nullptr) {
            rc = take_block(candidate);
            if (rc == kRecursive && code == FOR_STMT_CLOSE) rc = 0;
            unlock_bucket(s);
            if (rc != 0) return rc;
            *cursor = candidate;
            return 0;
        }
        unlock_bucket(s);
        start = slot + 1;
    }
    for (int slot = start; slot < FOR_LUB_TABLE_SLOTS; ++slot) {
        lub_table_slot &s = for__lub_table[slot];
        if (__atomic_load_n(&s.head, __ATOMIC_RELAXED) == nullptr) continue;
        if (slot < FOR_LUB_DIRECT_SLOTS) {
            int rc = lock_direct_slot(s);
            if (rc != 0) {
                *context = slot;
                return rc;
            }
            lub *b = s.head;
            if (b == nullptr) {
                if ((rc = unlock_direct_slot(s)) != 0) return rc;
                continue;
            }
            if (!held_by_self(b)) rc = take_block(b);
            unlock_direct_slot(s);
            if (rc != 0) {
                *context = slot;
                return rc;
            }
            *cursor = b;
            *context = slot;
            return 0;
        }
        int rc = lock_bucket(s);
        if (rc != 0) return rc;
        if (s.head == nullptr) {
            unlock_bucket(s);
            continue;
        }
        int c = key_of(find_min_lun(s));
        lub *head = s.head;
        rc = take_block(head);
        if (rc == kRecursive && code == FOR_STMT_CLOSE) rc = 0;
        unlock_bucket(s);
        *context = c;
        if (rc != 0) return rc;
        *cursor = head;
        return 0;
    }
    *context = -1;
    return 0;
}

}  // extern "C"
