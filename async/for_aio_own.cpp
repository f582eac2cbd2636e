// What the asynchronous statements use of unit ownership beside its own
// interface: the block lock, the calling thread, and the answer INQUIRE
// gives about one request.
#include "async/for_aio_request.h"
#include "for_core.h"

namespace kst::aio {

// A unit reserved to a thread is settled first: its owner is then as the
// statements see it.
void lock_block(aio_block *a) {
    for__pthread_mutex_lock_ptr(&a->aio_lock);
    settle(a);
}
void unlock_block(aio_block *a) { for__pthread_mutex_unlock_ptr(&a->aio_lock); }

pthread_t caller() { return pthread_self_ptr(); }
bool is_caller(pthread_t t) { return t != 0 && pthread_equal_ptr(t, pthread_self_ptr()) != 0; }

// 1 while the request is pending, 0 once it has ended (or its slot is
// free), -1 when ID= lies outside the unit's slots.
int pending(lub *b, int64_t id) {
    aio_block *a = b->lub_a_aio;
    lock_block(a);
    int r = -1;
    if (id >= 0 && id < a->aio_q_slot_count) {
        const uint8_t m = a->aio_a_slots[id].aio_b_marks;
        r = (m & (AIO_SLOT_IN_USE | AIO_SLOT_DONE)) == AIO_SLOT_IN_USE ? 1 : 0;
    }
    unlock_block(a);
    return r;
}

}  // namespace kst::aio
