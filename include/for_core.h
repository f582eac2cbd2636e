// The run-time core as the rest of the library sees it: start-up and exit,
// reentrancy and locks, per-thread storage, thread-function pointers, memory
// primitives, the floating-point control word, and the diagnostics entries.
#pragma once
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stddef.h>

#include "kestrin.h"

KST_EXTERN_C_BEGIN

struct lub;

// ---- reentrancy modes and locks -------------------------------------------
enum {
    FOR_REENTRANCY_NONE = 0,
    FOR_REENTRANCY_ASYNC = 1,
    FOR_REENTRANCY_THREADED = 2,
    FOR_REENTRANCY_QUERY = 3,
};

// Once-block: {guard word, done flag}.
typedef int32_t for_once_block[2];

// Per-thread storage.
typedef struct threadstor {
    struct lub *current_lub;
    uint32_t seed1;            // 2147483562 initially
    uint32_t seed2;            // 2147483398 initially
    int32_t last_error[5];     // message, errno, 0, unit, 0
    char last_error_text[64];  // NUL-terminated specifier name
    sigset_t saved_mask;
} threadstor;

extern KST_API int32_t for__reentrancy_mode;
extern KST_API int32_t for__reentrancy_initialized;
extern KST_API threadstor for__static_threadstor_private;

KST_API int for_set_reentrancy(int *mode);
KST_API void for__once_private(int32_t block[2], void (*function)(void));
KST_API int for__acquire_semaphore_threaded(int32_t *word);
KST_API void for__disable_asynch_deliv_private(sigset_t *saved);
KST_API void for__enable_asynch_deliv_private(sigset_t saved);
KST_API int for__resource_acquire(global_resource *r);
KST_API int for__resource_release(global_resource *r);
KST_API int for__release_mutex(pthread_mutex_t *m);
KST_API void for__reentrancy_init(void);
KST_API void for__reentrancy_cleanup(void);
KST_API int for__access_threadstor_threads(threadstor **record);
KST_API int for__acquire_threadstor_threads(threadstor **record);

// ---- thread-function binding ----------------------------------------------
extern KST_API int32_t for__aio_initialized;
KST_API void for__aio_init(void);
KST_API void real_aio_init(void);
KST_API int for__decl_exit_hand(void);

// The library calls these thread functions only through the pointers, which
// for__aio_init binds once (library-internal).
extern int32_t aio_init_flg;
extern pthread_t (*pthread_self_ptr)(void);
extern int (*pthread_create_ptr)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
extern int (*pthread_cancel_ptr)(pthread_t);
extern int (*pthread_detach_ptr)(pthread_t);
extern void (*pthread_exit_ptr)(void *);
extern int (*for__pthread_mutex_init_ptr)(pthread_mutex_t *, const pthread_mutexattr_t *);
extern int (*for__pthread_mutex_lock_ptr)(pthread_mutex_t *);
extern int (*for__pthread_mutex_unlock_ptr)(pthread_mutex_t *);
extern int (*pthread_cond_wait_ptr)(pthread_cond_t *, pthread_mutex_t *);
extern int (*pthread_cond_signal_ptr)(pthread_cond_t *);
extern int (*pthread_equal_ptr)(pthread_t, pthread_t);

// Substitutes for a program without a thread library: a created thread runs
// to completion inside the create call; locks and waits do nothing.
KST_API pthread_t for__aio_pthread_self(void);
KST_API int for__aio_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                    void *(*start)(void *), void *arg);
KST_API int for__aio_pthread_cancel(pthread_t thread);
KST_API int for__aio_pthread_detach(pthread_t thread);
KST_API void for__aio_pthread_exit(void *value);
KST_API int for__aio_pthread_mutex_init(pthread_mutex_t *m, const pthread_mutexattr_t *attr);
KST_API int for__aio_pthread_mutex_lock(pthread_mutex_t *m);
KST_API int for__aio_pthread_mutex_unlock(pthread_mutex_t *m);
KST_API int for__aio_pthread_cond_wait(pthread_cond_t *c, pthread_mutex_t *m);
KST_API int for__aio_pthread_cond_signal(pthread_cond_t *c);
KST_API int for__aio_pthread_equal(pthread_t a, pthread_t b);

// ---- memory primitives ------------------------------------------------------
KST_API int for__get_vm(int64_t size, int flags, void **result);
KST_API int for__realloc_vm(int64_t new_size, void **block, int64_t old_size);
KST_API int for__free_vm(void *block);
KST_API void for__disable_vm(void);
KST_API int for__set_signal_ops_during_vm(int signal);
KST_API void for__clear_signal_ops_during_vm(void);

// ---- start-up and shutdown ------------------------------------------------
typedef struct excpt_pointers {
    siginfo_t *info;
    void *context;   // ucontext_t *
} excpt_pointers;

typedef struct for_excpt_info {
    excpt_pointers *pointers;
    uint32_t fpe_in_progress;
} for_excpt_info;

extern KST_API int32_t for__l_argc;
extern KST_API char **for__a_argv;
extern KST_API for_excpt_info *for__l_excpt_info;
extern KST_API int32_t for__l_exit_termination;
extern KST_API int32_t for__l_exit_hand_decl;
// Set once a second thread has held a unit: the exit walk then keeps the
// real locks to the end, since those threads may still reach the library.
extern int32_t for__l_units_threaded;
// The first thread that held a unit (0 before): when it is not the thread
// that ends the process, the walk keeps the real locks too.
extern pthread_t for__l_units_first_holder;

KST_API void for_rtl_init_(int *argc, char **argv);
KST_API int for_rtl_finish_(void);
KST_API int for__exit_handler(int error_flag, int status);
KST_API void for_exit(int *status) __attribute__((noreturn));
KST_API int for_check_env_name(const char *name);
KST_API double for__process_start_time(void);
KST_API char *for__setlocale(int category, const char *locale);
KST_API int for_kestrin_version(char *buffer, size_t length);
KST_API int for_lt_eq(void);
KST_API int for_lt_ne(void);
extern KST_API char for__rtl_version_string[64];
// Installed at start-up for the signals that end a program.
KST_API void for__signal_handler(int signal, siginfo_t *info, void *context);

// ---- services of other subsystems that start-up calls ------------------------
KST_API double for_since_epoch_t(double *base);
KST_API int for_set_fastmem_policy(int policy);
KST_API int for_get_hbw_availability(void);
KST_API void for__hbw_set_policy(int policy);

// ---- floating-point control word --------------------------------------------
extern KST_API uint32_t for__l_fpe_mask;
KST_API uint32_t for_fpe_service(int set, int clear, uint32_t *word);
KST_API uint32_t for_get_fpe_(void);
KST_API uint32_t for_set_fpe_(uint32_t *word);
// Reports the floating-point trap counts at exit.
KST_API void for__fpe_exit_handler(void);

// ---- messages and diagnostics -------------------------------------------------
// count > 0: the message text is a printf format for the arguments that follow.
KST_API void for__issue_diagnostic(int number, int count, ...);
KST_API const char *for__get_msg(int number, int count, ...);
KST_API void for__message_catalog_close(void);
KST_API int for__io_return(int disposition, int number, int status, struct lub *block);
KST_API void for_emit_diagnostic(int code, const char *format, ...);

KST_API int for__establish_user_error_handler(for_user_error_handler handler, void **context,
                                              for_user_error_handler *previous,
                                              void **previous_context);
KST_API int for__intermediate_establish(for_user_error_handler handler, void **context,
                                        for_user_error_handler *previous, void **previous_context);
KST_API int for__this_image_number_or_zero(void);
KST_API size_t for__strlcpy(char *destination, const char *source, size_t size);
KST_API size_t for__strlcat(char *destination, const char *source, size_t size);

// ---- STOP, ERROR STOP, abort, PAUSE -------------------------------------------
KST_API int for_stop(const char *text, int length);
KST_API int for_stop_core(const char *text, int length, uint64_t flags, int code, int has_code);
KST_API int for_stop_core_quiet(const char *text, int length, int quiet, uint64_t flags, int code,
                                int has_code);
KST_API int for_stop_core_int(const int *code, const void *unused, int quiet, uint64_t flags);
KST_API int for_abort(const char *text, int length);
KST_API int for_error_stop(const char *text, int length, uint64_t flags, int code, int has_code);
KST_API int for_error_stop_quiet(const char *text, int length, int quiet, uint64_t flags, int code,
                                 int has_code);
KST_API int for_error_stop_int(const int *code, const void *unused, int quiet, uint64_t flags,
                               int code_by_value, int by_value);
KST_API void for_pause(const char *text, int length);
KST_API int for_active_processes(void);

// ---- error-status queries -------------------------------------------------------
KST_API void for_errsns(int32_t *error, int32_t *syserr, int32_t *status, int32_t *unit,
                        int32_t *condition);
KST_API void for_errsns_w(int16_t *error, int16_t *syserr, int16_t *status, int16_t *unit,
                          int16_t *condition);
KST_API void for_errsns_load(int32_t error, int32_t syserr, int32_t status, int32_t unit,
                             int32_t condition);
KST_API void for_gerror_(char *variable, int length);
KST_API void for_perror_(const char *text, int length);
KST_API void for_errmsg(int number, char *buffer, uint64_t length, ...);
KST_API void for__rtc_uninit_use(const char *name);
KST_API void for__rtc_uninit_use_src(const char *name, const char *procedure);

KST_EXTERN_C_END
