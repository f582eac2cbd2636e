// Asynchronous READ and WRITE: a request slot per statement, one detached
// worker thread that runs the statement routine, and the calling thread
// itself when no thread can be made.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "async/for_aio_request.h"
#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"

namespace kst::aio {
namespace {

// Statements started, never decreased (under its lock), and requests given
// to workers and not finished yet; the fallback waits for the second.
pthread_mutex_t thread_count_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t threads_in_flight_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t no_threads_in_flight = PTHREAD_COND_INITIALIZER;
int64_t thread_count = 0;
int64_t threads_in_flight = 0;

// The forced-fallback threshold: -2 not read yet, -1 off, else N.
int64_t force_fail_over = -2;

constexpr size_t kEnvValueLimit = 260;

int64_t read_force_fail_over() {
    const char *v = std::getenv("FOR_FORCE_THREAD_CREATE_FAIL_OVER_NUM");
    int n = 0;
    if (v == nullptr || std::strlen(v) > kEnvValueLimit || std::sscanf(v, "%d", &n) != 1 || n < 0) return -1;
    return n;
}

int64_t count_statement() {
    for__pthread_mutex_lock_ptr(&thread_count_mutex);
    const int64_t n = ++thread_count;
    if (force_fail_over == -2) force_fail_over = read_force_fail_over();
    const int64_t threshold = force_fail_over;
    for__pthread_mutex_unlock_ptr(&thread_count_mutex);
    return threshold >= 0 && threshold <= n ? -1 : n;
}

// One atomic step each way; the lock comes in only to wake a statement
// that waits for no worker to run (it tests the count under the lock).
void change_in_flight(int delta) {
    if (__atomic_add_fetch(&threads_in_flight, delta, __ATOMIC_ACQ_REL) != 0) return;
    for__pthread_mutex_lock_ptr(&threads_in_flight_mutex);
    pthread_cond_broadcast(&no_threads_in_flight);
    for__pthread_mutex_unlock_ptr(&threads_in_flight_mutex);
}

void wait_no_workers() {
    for__pthread_mutex_lock_ptr(&threads_in_flight_mutex);
    while (__atomic_load_n(&threads_in_flight, __ATOMIC_ACQUIRE) > 0)
        pthread_cond_wait_ptr(&no_threads_in_flight, &threads_in_flight_mutex);
    for__pthread_mutex_unlock_ptr(&threads_in_flight_mutex);
}

constexpr int64_t kSlotGrowth = 4;

// The lowest free slot, the array made or grown by four zeroed slots when
// every one is in use.  -1 when no memory.
int64_t reserve_slot(aio_block *a) {
    int64_t i = 0;
    while (i < a->aio_q_slot_count && (a->aio_a_slots[i].aio_b_marks & AIO_SLOT_IN_USE)) ++i;
    if (i == a->aio_q_slot_count) {
        const int64_t grown = a->aio_q_slot_count + kSlotGrowth;
        void *p = a->aio_a_slots;
        const int64_t old_size = a->aio_q_slot_count * static_cast<int64_t>(sizeof(aio_request_slot));
        const int64_t size = grown * static_cast<int64_t>(sizeof(aio_request_slot));
        const int rc = p ? for__realloc_vm(size, &p, old_size) : for__get_vm(size, 0, &p);
        if (rc != 0 || p == nullptr) return -1;
        std::memset(static_cast<char *>(p) + old_size, 0, static_cast<size_t>(size - old_size));
        a->aio_a_slots = static_cast<aio_request_slot *>(p);
        a->aio_q_slot_count = grown;
    }
    aio_request_slot &s = a->aio_a_slots[i];
    s = aio_request_slot{};
    s.aio_b_marks = AIO_SLOT_IN_USE;
    return i;
}

// The end of a request, holding the block lock: the outcome goes to the
// registered waiter or stays in the slot for WAIT; a request nobody can ask
// about (no ID=, no failure) frees its slot.
void complete_slot(aio_block *a, int64_t slot, uint32_t flags, int result, int reported) {
    aio_request_slot &s = a->aio_a_slots[slot];
    const bool waiter = (s.aio_b_marks & AIO_SLOT_WAITER) != 0;
    if ((flags & AIO_FL_ID) || result != 0) {
        if (waiter) {
            *reinterpret_cast<int32_t *>(s.aio_q_result) = result;
            *reinterpret_cast<int32_t *>(s.aio_q_reported) = reported;
        } else {
            s.aio_q_result = result;
            s.aio_q_reported = reported;
        }
    } else if (!waiter) {
        s.aio_b_marks = static_cast<uint8_t>(s.aio_b_marks & ~AIO_SLOT_IN_USE);
    }
    s.aio_b_marks |= AIO_SLOT_DONE;
    if (waiter) wake_slot_waiter(s, 0);
}

// A worker thread: it runs one request at a time and, between requests,
// waits a while in the pool for the next one instead of ending.  While it
// holds a unit, later statements on that unit may queue their requests
// with it: it runs them in order before it passes the unit on.
constexpr int kQueued = 64;

struct Worker {
    pthread_t thread;
    pthread_mutex_t lock;     // guards has_work and the queue
    pthread_cond_t signal;
    pthread_cond_t room;      // a queued request was taken
    aio_request req;
    bool has_work;
    Worker *next_idle;
    aio_block *serving;       // the unit it holds for its requests, or null
    lub *serving_lub;
    int32_t serving_unit;
    aio_request queued[kQueued];
    int head, count;
};

// The workers serving a unit, by block (blocks are never freed).
constexpr int kServing = 128;
struct Serving {
    aio_block *unit;
    Worker *worker;
};
Serving serving[kServing];
pthread_mutex_t serving_mutex = PTHREAD_MUTEX_INITIALIZER;

void set_serving(aio_block *a, Worker *w) {
    for__pthread_mutex_lock_ptr(&serving_mutex);
    for (Serving &s : serving) {
        if (w && s.unit == nullptr) {
            s = {a, w};
            break;
        }
        if (!w && s.unit == a) {
            s = {nullptr, nullptr};
            break;
        }
    }
    for__pthread_mutex_unlock_ptr(&serving_mutex);
}

Worker *serving_worker(aio_block *a) {
    Worker *w = nullptr;
    for__pthread_mutex_lock_ptr(&serving_mutex);
    for (const Serving &s : serving)
        if (s.unit == a) w = s.worker;
    for__pthread_mutex_unlock_ptr(&serving_mutex);
    return w;
}

pthread_mutex_t pool_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t start_mutex = PTHREAD_MUTEX_INITIALIZER;
Worker *idle_workers = nullptr;

constexpr long kIdleNanoseconds = 200'000'000;

// Takes w out of the pool unless a starting statement has taken it already.
bool leave_pool(Worker *w) {
    for__pthread_mutex_lock_ptr(&pool_mutex);
    Worker **p = &idle_workers;
    while (*p && *p != w) p = &(*p)->next_idle;
    const bool found = *p == w;
    if (found) *p = w->next_idle;
    for__pthread_mutex_unlock_ptr(&pool_mutex);
    return found;
}

// False when the pool has no work for w any more and w has left it.
bool wait_for_work(Worker *w) {
    for__pthread_mutex_lock_ptr(&w->lock);
    while (!w->has_work) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += kIdleNanoseconds;
        if (until.tv_nsec >= 1'000'000'000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1'000'000'000;
        }
        if (pthread_cond_timedwait(&w->signal, &w->lock, &until) != 0 && !w->has_work && leave_pool(w)) {
            for__pthread_mutex_unlock_ptr(&w->lock);
            return false;
        }
    }
    w->has_work = false;
    for__pthread_mutex_unlock_ptr(&w->lock);
    return true;
}

// Runs one request; false when its failure tore the unit down.
bool run_request(const aio_request &req) {
    int32_t unit = req.aio_l_unit;
    // The routine's first acquisition takes the unit over from the starting
    // thread (or keeps it, between queued requests); its release leaves the
    // passing-on to this thread.
    const int r = req.aio_a_routine(&unit);
    lub *b = req.aio_a_lub;
    aio_block *a = b->lub_a_aio;
    int reported = 0;
    if (r != 0) {
        a->aio_l_result = r;
        reported = a->aio_l_reported != 0 ? a->aio_l_reported : r;
        if (deliver_request_failure(b, req.aio_q_slot, req.aio_l_flags, r, reported).torn_down) return false;
    }
    // The program's IOSTAT= was settled when the statement returned; the
    // outcome reaches it through WAIT.
    lock_block(a);
    complete_slot(a, req.aio_q_slot, req.aio_l_flags, r, reported);
    unlock_block(a);
    return true;
}

inline int count_of(const Worker *w) { return __atomic_load_n(&w->count, __ATOMIC_ACQUIRE); }

// With its queue empty a worker keeps the unit a little while for the next
// statement of the same stream, unless another statement waits for it.
constexpr int kLingerRounds = 200;

void linger(const Worker *w, const aio_block *a) {
    for (int i = 0; i < kLingerRounds && count_of(w) == 0; ++i) {
        if (__atomic_load_n(&a->aio_b_state, __ATOMIC_ACQUIRE) & AIO_STATE_WAITERS) return;
        sched_yield();
    }
}

// The request handed over, then those queued behind it on the same unit;
// the unit is passed on when none is left.
void serve(Worker *w) {
    aio_request req = w->req;
    aio_block *a = req.aio_a_lub->lub_a_aio;
    set_serving(a, w);
    for__pthread_mutex_lock_ptr(&w->lock);
    w->serving = a;
    w->serving_lub = req.aio_a_lub;
    w->serving_unit = req.aio_l_unit;
    for__pthread_mutex_unlock_ptr(&w->lock);
    for (;;) {
        const bool alive = run_request(req);
        resume_lub = nullptr;
        change_in_flight(-1);
        if (alive) linger(w, a);
        for__pthread_mutex_lock_ptr(&w->lock);
        const bool more = alive && count_of(w) > 0;
        if (more) {
            req = w->queued[w->head];
            w->head = (w->head + 1) % kQueued;
            // A full queue's statements go on once half of it is taken.
            if (__atomic_sub_fetch(&w->count, 1, __ATOMIC_RELEASE) == kQueued / 2) pthread_cond_broadcast(&w->room);
        } else {
            // A torn-down unit runs nothing more.
            for (; count_of(w) > 0; __atomic_sub_fetch(&w->count, 1, __ATOMIC_RELEASE)) change_in_flight(-1);
            w->serving = nullptr;
            pthread_cond_broadcast(&w->room);
        }
        for__pthread_mutex_unlock_ptr(&w->lock);
        if (!more) break;
        resume_lub = req.aio_a_lub;
    }
    set_serving(a, nullptr);
    pass_on(a);
}

// Worker records are kept for the next thread, never freed: a starting
// statement may still look at one it found serving a unit.
Worker *spare_records = nullptr;

void keep_record(Worker *w) {
    for__pthread_mutex_lock_ptr(&pool_mutex);
    w->next_idle = spare_records;
    spare_records = w;
    for__pthread_mutex_unlock_ptr(&pool_mutex);
}

Worker *new_record() {
    for__pthread_mutex_lock_ptr(&pool_mutex);
    Worker *w = spare_records;
    if (w) spare_records = w->next_idle;
    for__pthread_mutex_unlock_ptr(&pool_mutex);
    if (w) return w;
    void *p = nullptr;
    if (for__get_vm(sizeof(Worker), 0, &p) != 0 || p == nullptr) return nullptr;
    w = static_cast<Worker *>(p);
    std::memset(static_cast<void *>(w), 0, sizeof(Worker));
    pthread_mutex_init(&w->lock, nullptr);
    pthread_cond_init(&w->signal, nullptr);
    pthread_cond_init(&w->room, nullptr);
    return w;
}

void *worker_main(void *arg) {
    auto *w = static_cast<Worker *>(arg);
    in_worker = true;
    while (wait_for_work(w)) {
        serve(w);
        for__pthread_mutex_lock_ptr(&pool_mutex);
        w->next_idle = idle_workers;
        idle_workers = w;
        for__pthread_mutex_unlock_ptr(&pool_mutex);
    }
    keep_record(w);
    return nullptr;
}

// A worker for the request, waiting in the pool or new (its thread is then
// created holding aio_lub_mutex, so that it finds its id in the block when
// it looks).  Null when no thread can be had.
Worker *take_worker(aio_block *a, const aio_request &req) {
    for__pthread_mutex_lock_ptr(&pool_mutex);
    Worker *w = idle_workers;
    if (w) idle_workers = w->next_idle;
    for__pthread_mutex_unlock_ptr(&pool_mutex);
    if (w) {
        w->req = req;
        a->aio_q_worker = w->thread;
        for__pthread_mutex_lock_ptr(&w->lock);
        w->has_work = true;
        pthread_cond_signal_ptr(&w->signal);
        for__pthread_mutex_unlock_ptr(&w->lock);
        return w;
    }
    if ((w = new_record()) == nullptr) return nullptr;
    for__pthread_mutex_lock_ptr(&w->lock);
    w->req = req;
    w->has_work = true;
    w->serving = nullptr;
    w->head = 0;
    __atomic_store_n(&w->count, 0, __ATOMIC_RELEASE);
    for__pthread_mutex_unlock_ptr(&w->lock);
    if (pthread_create_ptr(&w->thread, nullptr, worker_main, w) != 0) {
        keep_record(w);
        return nullptr;
    }
    pthread_detach_ptr(w->thread);
    a->aio_q_worker = w->thread;
    return w;
}

// Hands the unit, which the caller owns, to a worker for the request and
// waits until the worker has taken it over.  False when no thread can be
// had (the caller still owns the unit).
bool dispatch(aio_block *a, const aio_request &req) {
    // One start at a time: aio_lub names one unit.
    for__pthread_mutex_lock_ptr(&start_mutex);
    pthread_mutex_t mine = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t taken = PTHREAD_COND_INITIALIZER;
    for__pthread_mutex_lock_ptr(&aio_lub_mutex);
    __atomic_store_n(&aio_lub, req.aio_a_lub, __ATOMIC_RELEASE);
    a->aio_a_creator_lock = &mine;
    a->aio_a_creator_signal = &taken;
    change_in_flight(1);
    Worker *w = take_worker(a, req);
    if (w == nullptr) {
        change_in_flight(-1);
        __atomic_store_n(&aio_lub, static_cast<lub *>(nullptr), __ATOMIC_RELEASE);
        a->aio_a_creator_lock = nullptr;
        a->aio_a_creator_signal = nullptr;
        for__pthread_mutex_unlock_ptr(&aio_lub_mutex);
        for__pthread_mutex_unlock_ptr(&start_mutex);
        return false;
    }
    for__pthread_mutex_lock_ptr(&mine);
    for__pthread_mutex_unlock_ptr(&aio_lub_mutex);
    // The worker clears aio_lub when it has the unit; it may have finished
    // the transfer, too, by the time this thread looks.
    while (__atomic_load_n(&aio_lub, __ATOMIC_ACQUIRE) == req.aio_a_lub) pthread_cond_wait_ptr(&taken, &mine);
    for__pthread_mutex_unlock_ptr(&mine);
    // The worker signalled under aio_lub_mutex: nobody uses these any more.
    for__pthread_mutex_lock_ptr(&aio_lub_mutex);
    a->aio_a_creator_lock = nullptr;
    a->aio_a_creator_signal = nullptr;
    for__pthread_mutex_unlock_ptr(&aio_lub_mutex);
    for__pthread_mutex_unlock_ptr(&start_mutex);
    pthread_cond_destroy(&taken);
    pthread_mutex_destroy(&mine);
    return true;
}

struct Start {
    aio_statement_routine routine;
    int unit;
    void *id_var;
    void *iostat_var;
    uint32_t flags;
    char *iomsg;
    int64_t iomsg_len;
};

// A start error after its delivery: IOSTAT= and IOMSG= as the program sees
// them, then the ERR= branch.
int start_failed(const Start &st, int error, const char *file) {
    if (st.flags & AIO_FL_IOSTAT) store_sized(st.iostat_var, st.flags >> AIO_FL_IOSTAT_SIZE_SHIFT, error);
    StatementSpec spec;
    spec.iomsg = st.iomsg;
    spec.iomsg_len = st.iomsg_len;
    fill_iomsg(spec, error, st.unit, file);
    return (st.flags & AIO_FL_ERR) ? 1 : 0;
}

// No thread: the statement runs here, after every worker in the process
// has ended, and its outcome is recorded as a worker records it.
int run_here(const Start &st, lub *b, int64_t slot) {
    wait_no_workers();
    int32_t unit = st.unit;
    const int r = st.routine(&unit);
    aio_block *a = b->lub_a_aio;
    if (r == 0) {
        lock_block(a);
        complete_slot(a, slot, st.flags, 0, 0);
        unlock_block(a);
        return 0;
    }
    // The transfer's own statement has delivered its failure and released
    // the unit: what is left is the request's record and the program's view.
    StatementSpec spec;
    spec.handlers = st.flags & AIO_FL_HANDLERS;
    spec.iomsg = st.iomsg;
    spec.iomsg_len = st.iomsg_len;
    char file[kFileNameRoom];
    lock_block(a);
    copy_file_name(b, file, sizeof file);
    complete_slot(a, slot, st.flags | AIO_FL_ID, r, r);
    unlock_block(a);
    const Outcome o = classify(r, r, spec, false);
    if (!o.handled) return issue_fatal(r, st.unit, file);
    if (st.flags & AIO_FL_IOSTAT) store_sized(st.iostat_var, st.flags >> AIO_FL_IOSTAT_SIZE_SHIFT, o.value);
    fill_iomsg(spec, o.shown, st.unit, file);
    return (st.flags & AIO_FL_ERR) ? 1 : 0;
}

// Gives the unit back after a start that does not go on.
void give_unit_back(aio_block *a) {
    if (!try_give_back(a)) give_back(a);
}

// A start error on a unit with asynchronous state: fatal there unless ERR=
// or IOSTAT= is given.
int start_error(const Start &st, lub *b, int error) {
    char file[kFileNameRoom];
    copy_file_name(b, file, sizeof file);
    for__aio_error_handling(b, AIO_FORM_START, st.flags & AIO_FL_HANDLERS, error, error);
    return start_failed(st, error, file);
}

// A later statement on a unit whose worker holds it, with nobody else
// queued for it: the request goes into that worker's queue.  False when it
// must take its turn on the unit instead.
// The worker this thread last queued with, checked under the worker's lock
// (records are never freed, and a worker that still serves the unit keeps
// its unit block alive).
struct LastQueue {
    int32_t unit;
    lub *b;
    aio_block *a;
    Worker *w;
};
thread_local LastQueue last_queue{};

// The pool's locks, none of which is held while another is taken: the fork
// takes them all, so that no worker is halfway through an update of the
// state they guard when the child copies it.
pthread_mutex_t *const fork_locks[] = {&thread_count_mutex, &threads_in_flight_mutex, &serving_mutex, &pool_mutex};

// Unset lock entries: the asynchronous layer never started, no pool to hold.
bool pool_held_for_fork = false;

void hold_pool_for_fork() {
    if (!for__pthread_mutex_lock_ptr || !for__pthread_mutex_unlock_ptr) return;
    for (pthread_mutex_t *m : fork_locks) for__pthread_mutex_lock_ptr(m);
    (void)__atomic_load_n(&threads_in_flight, __ATOMIC_ACQUIRE);  // the workers' counts so far
    pool_held_for_fork = true;
}

void give_pool_back_after_fork() {
    if (!pool_held_for_fork) return;
    pool_held_for_fork = false;
    for (size_t i = std::size(fork_locks); i-- > 0;) for__pthread_mutex_unlock_ptr(fork_locks[i]);
}

// A forked child has only the thread that forked: the pool's workers, the
// units they served and their transfers in flight stayed in the parent, and
// a statement must not wait for them.  The child counts its own statements
// against its own environment's threshold.
void forget_workers_after_fork() {
    thread_count = 0;
    force_fail_over = -2;
    start_mutex = pthread_mutex_t PTHREAD_MUTEX_INITIALIZER;
    idle_workers = nullptr;
    spare_records = nullptr;
    for (Serving &s : serving) s = {nullptr, nullptr};
    threads_in_flight = 0;
    last_queue = {};
    give_pool_back_after_fork();
}
__attribute__((constructor)) void register_fork_handler() {
    pthread_atfork(&hold_pool_for_fork, &give_pool_back_after_fork, &forget_workers_after_fork);
}

bool queue_with_worker(const Start &st, int64_t *slot_out) {
    LastQueue q = last_queue;
    bool cached = q.w != nullptr && q.unit == st.unit;
    if (cached) {
        for__pthread_mutex_lock_ptr(&q.w->lock);
        cached = q.w->serving == q.a && q.w->serving_lub == q.b && q.w->serving_unit == st.unit;
        if (!cached) for__pthread_mutex_unlock_ptr(&q.w->lock);
    }
    if (!cached) {
        q.unit = st.unit;
        q.b = find_entry(st.unit);
        q.a = q.b ? __atomic_load_n(&q.b->lub_a_aio, __ATOMIC_ACQUIRE) : nullptr;
        q.w = q.a ? serving_worker(q.a) : nullptr;
        if (q.w == nullptr) return false;
        for__pthread_mutex_lock_ptr(&q.w->lock);
        last_queue = q;
    }
    lub *b = q.b;
    aio_block *a = q.a;
    Worker *w = q.w;
    // A full queue is waited on: the worker takes one request at a time.
    auto others_wait = [a] { return (__atomic_load_n(&a->aio_b_state, __ATOMIC_ACQUIRE) & AIO_STATE_WAITERS) != 0; };
    while (w->serving == a && count_of(w) == kQueued && !others_wait()) pthread_cond_wait_ptr(&w->room, &w->lock);
    bool queued = false;
    if (w->serving == a && count_of(w) < kQueued && !others_wait()) {
        lock_block(a);
        const int64_t slot = reserve_slot(a);
        unlock_block(a);
        if (slot >= 0) {
            if (st.flags & AIO_FL_ID) store_sized(st.id_var, st.flags >> AIO_FL_ID_SIZE_SHIFT, slot);
            change_in_flight(1);
            w->queued[(w->head + count_of(w)) % kQueued] = aio_request{b, st.routine, st.iostat_var, slot, st.unit, st.flags};
            __atomic_add_fetch(&w->count, 1, __ATOMIC_RELEASE);
            *slot_out = slot;
            queued = true;
        }
    }
    for__pthread_mutex_unlock_ptr(&w->lock);
    return queued;
}

int start(const Start &st) {
    // The statement counts once, whatever way it takes.
    const bool threads = count_statement() >= 0;
    int64_t slot_queued = -1;
    if (threads && queue_with_worker(st, &slot_queued)) return 0;
    for (;;) {
        // The statement takes its turn on the unit like any other, then
        // hands the unit to its worker: transfers run in the order issued.
        lub *b = nullptr;
        int found = 0, unlocked = 0;
        const int rc = for__aio_acquire_lun(st.unit, &b, FOR_STMT_WRITE, &found, &unlocked,
                                            reinterpret_cast<global_resource *>(-1));
        if (rc == kRetry) continue;
        aio_block *a = b ? b->lub_a_aio : nullptr;
        if (rc == FOR_MSG_RECURSIVE_I_O_OPERATION) {
            lub *mine = find_entry(st.unit);
            return start_error(st, mine, FOR_MSG_RECURSIVE_I_O_OPERATION);
        }
        if (rc != 0 || a == nullptr || !lub_test(b, lub_v_async_open)) {
            if (a) give_unit_back(a);
            constexpr int e = FOR_MSG_ASYNCHRONOUS_DATA_TRANSFER_STATEMENT_IS_NOT_ALLOWED;
            if (!(st.flags & (AIO_FL_ERR | AIO_FL_IOSTAT))) return issue_fatal(e, st.unit, "unknown");
            return start_failed(st, e, "Unknown");
        }
        // A CLOSE queued behind this statement: it goes first, and the unit
        // is found gone.
        lock_block(a);
        bool queued_close = false;
        for (const aio_waiter *w = a->aio_a_wait_list; w; w = w->aio_a_next)
            queued_close = queued_close || w->aio_b_kind == FOR_STMT_CLOSE;
        const int64_t slot = queued_close ? -2 : reserve_slot(a);
        unlock_block(a);
        if (queued_close) {
            give_unit_back(a);
            ::sleep(1);
            continue;
        }
        if (slot < 0) {
            give_unit_back(a);
            return start_error(st, b, FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY);
        }
        if (st.flags & AIO_FL_ID) store_sized(st.id_var, st.flags >> AIO_FL_ID_SIZE_SHIFT, slot);
        if (threads && dispatch(a, aio_request{b, st.routine, st.iostat_var, slot, st.unit, st.flags}))
            return 0;
        give_unit_back(a);
        return run_here(st, b, slot);
    }
}

}  // namespace
}  // namespace kst::aio

extern "C" KST_API int for_asynchronous(aio_statement_routine routine, int unit, void *id_var, void *iostat_var,
                                        uint32_t flags, ...) {
    if (__atomic_load_n(&for__aio_initialized, __ATOMIC_ACQUIRE) == 0) for__aio_init();
    kst::aio::Start st{routine, unit, id_var, iostat_var, flags, nullptr, 0};
    if (flags & AIO_FL_IOMSG) {
        va_list ap;
        va_start(ap, flags);
        st.iomsg = va_arg(ap, char *);
        st.iomsg_len = va_arg(ap, int64_t);
        va_end(ap);
    }
    if (flags & AIO_FL_IOSTAT) kst::aio::store_sized(iostat_var, flags >> AIO_FL_IOSTAT_SIZE_SHIFT, 0);
    return kst::aio::start(st);
}
