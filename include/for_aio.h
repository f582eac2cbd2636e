// A unit's asynchronous block, as the statement error exit sees it.
#pragma once
#include <pthread.h>
#include <stdint.h>

#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

struct lub;
struct aio_request_slot;
struct aio_waiter;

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
    uint8_t aio_b_state;
} aio_block;

#define AIO_STATE_BUSY 0x01u
#define AIO_STATE_WORKER 0x02u   // a worker runs the statement: errors are deferred into the block

KST_EXTERN_C_END
