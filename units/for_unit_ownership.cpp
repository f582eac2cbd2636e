// Unit ownership as every statement takes it.  No unit has asynchronous
// state until asynchronous transfers exist: the table holds the preconnected
// blocks, and an asynchronous OPEN of one of them takes it like any statement.
#include <pthread.h>

#include "for_units.h"
#include "units/for_lub_mgt.h"

extern "C" {

// The asynchronous table's lock, and the hand-off of a unit to a fresh worker.
pthread_mutex_t aio_lub_table_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t aio_lub_mutex = PTHREAD_MUTEX_INITIALIZER;
lub *aio_lub = nullptr;
// The thread tearing the library down after a fatal asynchronous error.
pthread_t aio_rte_thread = 0;

}  // extern "C"

namespace {

// In unsigned arithmetic: the largest unit numbers are valid units.
inline int aio_bucket(int unit) { return static_cast<int>(kst::units::unit_key(unit) % FOR_AIO_LUB_BUCKETS); }

lub *find_aio(int unit) {
    for (lub *b = for__aio_lub_table[aio_bucket(unit)]; b; b = b->lub_a_aio_next)
        if (b->lub_q_aio_unit == unit) return b;
    return nullptr;
}

}  // namespace

extern "C" {

KST_API lub *for__aio_lub_table[FOR_AIO_LUB_BUCKETS];

KST_API int for__aio_acquire_lun(int unit, lub **out, int code, int *existing, int *slot_unlocked,
                                 global_resource *slot_lock) {
    *slot_unlocked = 0;
    *existing = 0;
    *out = nullptr;
    pthread_mutex_lock(&aio_lub_table_mutex);
    lub *b = find_aio(unit);
    const bool async = b && b->lub_a_aio;
    pthread_mutex_unlock(&aio_lub_table_mutex);
    if (async && kst::hooks::table.aio_acquire)
        return kst::hooks::table.aio_acquire(unit, out, code, existing, slot_unlocked, slot_lock);
    if (b == nullptr || (b->lub_a_aio == nullptr && code != FOR_STMT_OPEN_ASYNC)) return 0;
    int rc = acquire_lub_resource(b);
    if (rc != 0) return rc;
    *out = b;
    *existing = 1;
    return 0;
}

KST_API int for__aio_release_lun(int unit, int mode) {
    return kst::hooks::table.aio_release ? kst::hooks::table.aio_release(unit, mode) : 0;
}

KST_API int for__aio_check_unit(int unit) {
    pthread_mutex_lock(&aio_lub_table_mutex);
    const bool present = find_aio(unit) != nullptr;
    pthread_mutex_unlock(&aio_lub_table_mutex);
    return present ? 0 : 1;
}

}  // extern "C"
