// The internal-file stack: the unit blocks of internal READ and WRITE (units
// -5 and -6), one stack per thread.
#include <signal.h>

#include <cstring>

#include "units/for_lub_internal.h"
#include "units/for_lub_table.h"

namespace kst::units {
namespace {

// Each thread keeps one internal-file block (with its state block) for the
// statements that are not nested in another internal statement, so that a
// plain internal READ or WRITE allocates nothing.  Freed when the thread ends.
struct InternalCache {
    threadstor *ts = nullptr;  // this thread's record, once looked up
    bool ended = false;
    ~InternalCache() {
        if (internal_block && internal_tenant != kTenantBusy) {
            for__free_vm(internal_block->lub_a_fmt_isb);
            for__free_vm(internal_block);
        }
        internal_block = nullptr;
        ts = nullptr;
        ended = true;
    }
};
// Initial-exec, as the library's other per-thread words: no lookup per use.
thread_local InternalCache internal_cache __attribute__((tls_model("initial-exec")));

struct InternalStack {
    threadstor *ts = nullptr;
    sigset_t saved;
    bool masked = false;

    int open() {
        const int m = cur_mode();
        if (re::threaded(m)) {
            InternalCache &c = internal_cache;
            if (c.ts) {
                ts = c.ts;
                return 0;
            }
            const int rc = for__access_threadstor_threads(&ts);
            if (rc == 0 && !c.ended) c.ts = ts;
            return rc;
        }
        ts = &for__static_threadstor_private;
        if (re::asynchronous(m)) {
            for__disable_asynch_deliv_private(&saved);
            masked = true;
        }
        return 0;
    }
    ~InternalStack() {
        if (masked) for__enable_asynch_deliv_private(saved);
    }
};

// Clears through the C library's vector code: the compiler's inline string
// store for a constant size of this order is several times slower.
inline void clear_bytes(void *p, size_t n) {
    asm("" : "+r"(n));
    std::memset(p, 0, n);
}

// The cached block for the general statement.
lub *take_cached_internal() { return claim_internal_block(); }

// Ends the statement of the cached block: kept for the next one, or freed
// should it no longer have its own state block.  False when top is not it.
bool finish_cached_internal(lub *top) {
    if (top != internal_block) return false;
    // It was marked held, never locked.
    clear_state(top, LUB_ST_LOCKED);
    set_owner(top, 0);
    void *s = top->lub_a_fmt_isb;
    if (s != nullptr && *static_cast<lub **>(s) == top) {
        release_hold(s);
    } else {
        free_state_block(top);
        for__free_vm(top);
        internal_block = nullptr;
    }
    internal_tenant = kTenantNone;
    return true;
}

}  // namespace

__thread lub *internal_block = nullptr;
__thread uint8_t internal_tenant = kTenantNone;

lub *claim_internal_block() {
    InternalCache &c = internal_cache;   // registers its destructor
    if (internal_tenant == kTenantBusy || c.ended) return nullptr;
    lub *b = internal_block;
    if (b == nullptr) {
        if (for__create_lub(FOR_UNIT_INTERNAL, &b) != 0) return nullptr;
        internal_block = b;
    } else {
        void *s = b->lub_a_fmt_isb;
        clear_bytes(b, sizeof(lub) > size_t{FOR_LUB_BLOCK_SIZE} ? sizeof(lub) : size_t{FOR_LUB_BLOCK_SIZE});
        clear_bytes(s, FOR_INTERNAL_STATE_SIZE);
        *static_cast<lub **>(s) = b;
        b->lub_q_owner_thread = self_thread();
        b->lub_q_unit = FOR_UNIT_INTERNAL;
        b->lub_a_fmt_isb = s;
        b->lub_a_ldir_isb = s;
    }
    internal_tenant = kTenantBusy;
    return b;
}

int acquire_internal(int unit, lub **out, void *blk, int code) {
    InternalStack st;
    int rc = st.open();
    if (rc != 0) {
        *out = nullptr;
        return rc;
    }
    if (unit == FOR_UNIT_INTERNAL_TOP) {
        lub *top = st.ts->current_lub;
        if (top == nullptr) return kInvalidUnit;
        if (top->lub_w_child_depth != 0) {
            link_statement(blk, top);
            *out = top;
            return 0;
        }
    }
    lub *b = unit == FOR_UNIT_INTERNAL ? take_cached_internal() : nullptr;
    if (b == nullptr && (rc = for__create_lub(unit, &b)) != 0) {
        *out = nullptr;
        return rc;
    }
    if (b == internal_block) {
        // Only this thread ever reaches its cached block: the mutex would
        // guard nothing, so the block is just marked held.
        set_owner(b, self_thread());
        set_state(b, LUB_ST_LOCKED);
    } else if ((rc = acquire_lub_resource(b)) != 0) {
        destroy_block(b);
        *out = nullptr;
        return rc;
    }
    b->lub_a_int_next = st.ts->current_lub;
    st.ts->current_lub = b;
    b->lub_b_stmt_kind = static_cast<uint8_t>(stored_code(code));
    link_statement(blk, b);
    lub_clear(b, lub_v_nml_read);
    lub_clear(b, lub_v_lis_read);
    *out = b;
    return 0;
}

// Pops this thread's newest internal-file block and frees it (the cached one
// stays for the next statement).
int pop_internal() {
    InternalStack st;
    if (st.open() != 0) return 0;
    lub *top = st.ts->current_lub;
    if (top == nullptr || top->lub_w_child_depth != 0) return 0;
    st.ts->current_lub = top->lub_a_int_next;
    io_stmt_block *stmt = top->lub_a_stmt_block;
    top->lub_a_stmt_block = nullptr;
    // (internal blocks never join the list of blocks being removed)
    if (finish_cached_internal(top)) {
        unlink_statement(stmt);
        return 0;
    }
    free_state_block(top);
    int rc = release_block_lock(top);
    if (rc != 0) return rc;
    settle_evaporated(top, false);
    for__free_vm(top);
    unlink_statement(stmt);
    return 0;
}

}  // namespace kst::units
