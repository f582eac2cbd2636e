// The lapse of the ID= values of a unit's ended asynchronous transfers.
#include "units/for_request_ids.h"

#include "for_aio.h"
#include "for_core.h"

namespace kst::units {

// The slots of ended requests become free; a WAIT (ID=) still registered
// on one keeps it.
void forget_ended_requests(lub *b) {
    aio_block *a = __atomic_load_n(&b->lub_a_aio, __ATOMIC_ACQUIRE);
    if (a == nullptr) return;
    for__pthread_mutex_lock_ptr(&a->aio_lock);
    for (int64_t i = 0; i < a->aio_q_slot_count; ++i) {
        aio_request_slot &s = a->aio_a_slots[i];
        if ((s.aio_b_marks & (AIO_SLOT_DONE | AIO_SLOT_WAITER)) == AIO_SLOT_DONE)
            s.aio_b_marks = static_cast<uint8_t>(s.aio_b_marks & ~(AIO_SLOT_IN_USE | AIO_SLOT_DONE));
    }
    for__pthread_mutex_unlock_ptr(&a->aio_lock);
}

}  // namespace kst::units
