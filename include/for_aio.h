// A unit's asynchronous block: the ownership of a unit connected by OPEN.
#pragma once
#include <pthread.h>
#include <stdint.h>

#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

struct lub;

// A thread's place in a unit's wait list; it lives in the waiter's frame.
// The releaser sets the mark under the waiter's lock before the signal, and
// touches nothing of the node after that lock is released.
typedef struct aio_waiter {
    struct aio_waiter *aio_a_next;
    pthread_t aio_q_thread;
    pthread_mutex_t *aio_a_lock;
    pthread_cond_t *aio_a_signal;
    uint8_t aio_b_kind;
    uint8_t aio_b_mark;                     // AIO_WAIT_*
} aio_waiter;

#define AIO_WAIT_PENDING 0u
#define AIO_WAIT_GRANTED 1u   // the unit is the waiter's: owner set, busy kept
#define AIO_WAIT_CLOSED 2u    // the unit is gone: the waiter looks it up again

// Ownership is the state byte with the owner: an idle unit is taken with one
// compare-and-swap of the byte from 0 to busy and given back with one.  The
// block lock guards the wait list only; it is held for short stretches and
// never across a return.  Ownership itself is what passes from thread to
// thread: a release that finds waiters makes the first one the owner (busy
// stays set) before it wakes it.
typedef struct aio_block {
    struct aio_request_slot *aio_a_slots;   // null until the first asynchronous statement
    int64_t aio_q_slot_count;
    pthread_t aio_q_owner;                  // 0 when no statement owns the unit
    pthread_t aio_q_worker;
    pthread_mutex_t aio_lock;
    pthread_mutex_t *aio_a_creator_lock;
    pthread_cond_t *aio_a_creator_signal;
    struct aio_waiter *aio_a_wait_list;
    int32_t aio_l_result;                   // failure of the transfer in progress
    int32_t aio_l_reported;                 // its IOSTAT= value
    uint8_t aio_b_latest_kind;
    uint8_t aio_b_state;                    // AIO_STATE_*, changed atomically
    struct aio_waiter *aio_a_wait_tail;
    struct aio_block *aio_a_spare_next;     // kept blocks (never freed: see the ownership source)
    // A unit left reserved to the thread that gave it back last (state
    // reserved): that thread's holder record, and the record whose thread
    // was inside a statement when another thread ended the reservation
    // (its give-back then hands the unit on).
    void *aio_a_reserved;
    void *aio_a_settled;
    void *aio_a_last;                       // the holder of the last give-back
} aio_block;

// One slot per outstanding request of a unit; its index is the ID= value.
// The statements that end a unit's ID= values see them.
typedef struct aio_request_slot {
    pthread_mutex_t *aio_a_waiter_lock;    // a WAIT (ID=) waiter's private lock
    pthread_cond_t *aio_a_waiter_signal;
    int32_t *aio_a_abandon;                // the waiter's word: 0 finished, 1 torn down
    int64_t aio_q_result;                  // while a waiter is registered: its int32_t *
    int64_t aio_q_reported;                // likewise
    uint8_t aio_b_marks;
} aio_request_slot;

#define AIO_SLOT_IN_USE 0x01u
#define AIO_SLOT_DONE 0x02u
#define AIO_SLOT_WAITER 0x04u

#define AIO_STATE_BUSY 0x01u
#define AIO_STATE_WORKER 0x02u   // a worker runs the statement: errors are deferred into the block
#define AIO_STATE_WAITERS 0x04u  // the wait list is not empty: a release goes through the block lock
#define AIO_STATE_GONE 0x08u     // the unit was closed; the block waits to be used again
#define AIO_STATE_RESERVED 0x10u // idle or held by the thread of aio_a_reserved, which takes it with plain stores
#define AIO_STATE_REVOKE 0x20u   // another thread is ending the reservation, under the block lock

KST_EXTERN_C_END
