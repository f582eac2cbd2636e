// The request a worker runs, and what the asynchronous
// sources share.
#pragma once
#include <pthread.h>
#include <stdint.h>

#include "for_aio.h"
#include "lub.h"
#include "units/for_unit_ownership.h"

extern "C" {

// The statement routine of an asynchronous READ or WRITE.
typedef int (*aio_statement_routine)(int32_t *unit);

// Built in the starting thread's frame; the worker copies it first.
typedef struct aio_request {
    struct lub *aio_a_lub;
    aio_statement_routine aio_a_routine;
    void *aio_a_iostat;
    int64_t aio_q_slot;
    int32_t aio_l_unit;
    uint32_t aio_l_flags;
} aio_request;

// The flag word of for_asynchronous.
#define AIO_FL_ERR 0x001u
#define AIO_FL_END 0x002u
#define AIO_FL_EOR 0x004u
#define AIO_FL_IOSTAT 0x008u
#define AIO_FL_ID 0x010u
#define AIO_FL_IOSTAT_SIZE_SHIFT 5
#define AIO_FL_ID_SIZE_SHIFT 7
#define AIO_FL_IOMSG 0x200u
#define AIO_FL_HANDLERS 0x00Fu

// Forms of for__aio_error_handling besides a slot index.
#define AIO_FORM_STATEMENT (-1)
#define AIO_FORM_START (-2)
#define AIO_FORM_WAITID (-3)

KST_API int for__aio_error_handling(struct lub *unit, int form, uint32_t handler_bits, int error, int reported);

}  // extern "C"

namespace kst::aio {

// Room for a unit's file name in messages: 4096 and the terminator.
constexpr size_t kFileNameRoom = 4097;

// The statement-side fields a delivery uses, kept apart from the unit block
// where the caller must not touch it (WAIT with ID= while a worker runs).
struct StatementSpec {
    char *iomsg = nullptr;
    int64_t iomsg_len = 0;
    uint32_t handlers = 0;       // bit 0 error return, 1 END=, 2 EOR=, 3 IOSTAT= (asynchronous)
    bool cvt_error_returned = false;
};

// The value and class of a failure as the program sees it.
struct Outcome {
    bool handled;
    int value;   // -1 end of file, -2 end of record, else the IOSTAT= number
    int shown;   // the message whose text IOMSG= receives
};
Outcome classify(int error, int reported, const StatementSpec &spec, bool waited);

// Fills IOMSG= with message `shown` for the unit and file.
void fill_iomsg(const StatementSpec &spec, int shown, int unit, const char *file);

// Copies the unit's file name, or "Unknown" as messages show a unit with none.
void copy_file_name(const lub *b, char *out, size_t room);

// Stores v in a program variable of 1, 2, 4 or 8 bytes (size code 0..3).
void store_sized(void *var, unsigned size_code, int64_t v);

// A failure nobody handles: issued with the unit and its file.  A severe
// message ends the program there.
int issue_fatal(int error, int unit, const char *file);

// A worker's failed request, with no block lock held.  On a failure nobody
// handles the unit is closed and torn down before the message: the caller
// then must not touch the unit or its block again.
struct Delivered {
    int value;
    bool torn_down;
};
Delivered deliver_request_failure(lub *b, int64_t slot, uint32_t flags, int error, int reported);

// Wakes a registered WAIT (ID=) waiter with its word; the caller holds the block lock.
void wake_slot_waiter(aio_request_slot &s, int32_t abandon);

// The block lock: it guards the wait list and the request slots.
void lock_block(aio_block *a);
void unlock_block(aio_block *a);
bool is_caller(pthread_t t);
pthread_t caller();
// INQUIRE (PENDING=, ID=): 1 pending, 0 not, -1 no such request.
int pending(lub *b, int64_t id);

}  // namespace kst::aio
