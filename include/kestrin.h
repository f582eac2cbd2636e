/* Every entry and data object that libkestrinmt.so.5 exports, with the exact
 * types the library defines them with.  C and C++.  The library compiles every
 * source file with this header in scope, so a definition that drifts from its
 * declaration here does not compile; tests/exports checks it against
 * exports.txt both ways.
 *
 * One declaration per statement, in the order of exports.txt.  Structures the
 * entries only point to are declared, not defined; those of the exported data
 * objects and of results returned by value are defined here, since C needs
 * them whole. */
#pragma once
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>

#include "kestrin_export.h"
#include "kestrin_abi.h"

/* Gives C and C++ callers one consistent set of prototypes for the library's entries, plus the few
   structures they need whole. An I/O statement runs through an io_stmt_block owned by the caller:
   an entry such as for_write_seq_lis takes that block with a unit, a control word and two parallel
   streams, item descriptors and 8-byte argument words. The matching _xmit entry takes the block
   and more streams. Units live in for__lub_table, whose slots carry their own lock, and
   for__acquire_lun and for__release_lun bracket their use. Lower layers take the unit block
   directly and report through integer results and output pointers. */
KST_EXTERN_C_BEGIN

/* sigset_t and siginfo_t are POSIX names that strict ISO C leaves out of
 * <signal.h>; there the header uses the C library's underlying set type and
 * an incomplete structure for the signal information, which only a handler
 * looks into. */
#if defined(__cplusplus) || (defined(_POSIX_C_SOURCE) && _POSIX_C_SOURCE >= 199309L)
typedef sigset_t kst_sigset_t;
typedef siginfo_t kst_siginfo_t;
#else
/* A complete type is needed here, because lub_table_slot and file_info_bucket embed the set and
   for__enable_asynch_deliv_private takes it by value. The name is glibc's internal one, so this
   branch depends on that C library. */
typedef __sigset_t kst_sigset_t;
/* Pointers to this type are enough for the prototype of for__signal_handler, so it can stay
   incomplete. It is a different type from siginfo_t, so a C source that defines a handler and
   reads its members has to be compiled with the POSIX names visible, which selects the other
   branch. */
typedef struct kst_siginfo kst_siginfo_t;
#endif

/* These tags are declared at file scope before the prototypes because in C a tag that first
   appears inside a parameter list belongs to that prototype alone, and a caller's pointer would
   then be of an incompatible type. */
struct lub;
struct threadstor;
struct for_excpt_info;
/* Unlike its neighbours, this one is passed by value, by the entries ending in _ex. Declaring such
   an entry works with the incomplete type, but calling or defining it needs the full definition in
   scope. */
struct extended_options;
struct open_arg_block;
struct filename_request;
/* The prototypes below write struct io_item_rec with its tag, so they do not need the typedef of
   the same name. for_items.h can therefore include this header first and complete the type
   afterwards. */
struct io_item_rec;
struct io_item_shape;
struct fmt_isb;
struct fmt_text_desc;
struct close_arg_block;
struct inquire_arg_block;

/* Statement control block: lives in the caller's frame for one statement.
 * Word 0 is the compiled code's own; word 1 links the statement to its unit
 * block while it is open; word 2 is read only by formatted statements with
 * variable format expressions. */
typedef struct io_stmt_block {
    /* The word has to keep its place although the library ignores it: with 8-byte pointers it puts
       io_a_lub at offset 8 and io_a_vfe_frame at 16, and the caller allocates all 24 bytes in its
       own frame. */
    uint64_t io_q_caller;          /* never read or written by the library */
    /* An _xmit entry receives no unit number, so this link is what ties a continued item list to
       its unit. The same block must be passed to each call of one statement, and two statements
       open at once need a block each, as there is room for a single link. */
    struct lub *io_a_lub;          /* null while no statement is open */
    uint64_t *io_a_vfe_frame;      /* vfe_frame_table: 8-byte words */
} io_stmt_block;

/* Lock record embedded in the unit table slots, the per-file table buckets and
 * the block of a unit outside -6..99. */
typedef struct global_resource {
    pthread_mutex_t mutex;
    /* Zero is not the empty value here. In a zero-filled record owner reads 0, and it is held,
       also 0, that says the owner is not valid, so the two have to be read and updated together. */
    int64_t owner;      /* holder thread (recursion-checked kind), -1 for none */
    /* One word with two readings, chosen by the reentrancy mode. A value stored under one mode has
       no meaning under the other, so code that tests it has to know which mode is in force. */
    int32_t guard;      /* semaphore word (threaded) or busy flag (other modes) */
    int32_t held;       /* 1 while owner is valid */
    /* Waiting threads count as well as the holder: one holder with two threads queued behind it
       gives 3. A value of 1 therefore means that nobody else is queued, and 0 that the record is
       idle. */
    int32_t users;      /* threads holding or waiting for the mutex */
} global_resource;

/* for_units.h sizes the table at 627 slots, 106 direct ones followed by 521 hash buckets. A unit
   of -6..99 has its own slot at unit + 6, so unit -6 is slot 0, unit 5 is slot 11 and unit 99 is
   slot 105. Units outside that range share the buckets from slot 106 on, and their blocks carry a
   lock of their own. */
typedef struct lub_table_slot {
    global_resource lock;
    /* Each slot keeps its own mask, so a second slot locked meanwhile does not overwrite the mask
       to be restored when the first is released. Outside mode 1 the content means nothing. */
    kst_sigset_t saved_mask;      /* mask saved while locked in reentrancy mode 1 */
    /* Code has to know which kind of slot it holds. In a direct slot this is the unit's block
       itself, while in a bucket the first block may belong to another unit, so the chain has to be
       searched by unit number. */
    struct lub *head;         /* direct slot: the block; bucket: chain head */
    int32_t busy;
    uint64_t busy_owner;
} lub_table_slot;

/* The member order differs from lub_table_slot: there the lock comes first, so the slot and its
   lock share an address, while here head comes first. Take the address of the lock member, and do
   not cast a bucket pointer. */
typedef struct file_info_bucket {
    void *head;
    global_resource lock;
    kst_sigset_t saved_mask;
} file_info_bucket;

/* One entry of the item-type table: byte size (or a size code) and the
 * argument words a form-1 value takes. */
typedef struct dsc_itm_entry {
    /* The type is explicitly signed because for_items.h defines the codes -1 to -4 for sizes that
       are not plain byte counts. Test for a value of zero or less before using it as a length;
       widened to an unsigned count, -1 would become a huge size. The largest plain size it can
       hold is 127. */
    int8_t size;
    /* Counted in 8-byte argument words, not bytes. It is how far the argument cursor has to move
       past a value stored inline, so a wrong count makes the items after it read from the wrong
       words. A 16-byte value, for example, cannot take fewer than 2. */
    uint8_t words;
} dsc_itm_entry;

/* One row of a list-directed field table: Gw.dEe, Iw, Lw or A by data-type
 * code. */
typedef struct wfs_entry {
    /* Both ends of the range are reserved, so a real field width lies in 1..254. Check for 0 and
       255 before using the value as a count of characters: 255 means that the length comes from
       the item. */
    uint8_t width;       /* 0: not writable; 255: CHARACTER, its own length */
    uint8_t digits;
    uint8_t exp_digits;
    /* The numbers match the WFS_CODE_ constants in for_ldir.h, which also asserts that a row is 4
       bytes. With 70 rows, one field table takes 280 bytes. */
    uint8_t code;        /* 36 I, 38 L, 35 G, 29 A */
} wfs_entry;

/* Results returned by value, which C needs whole: binary128 as two 64-bit
 * words, low half of the encoding first; and what follows "NAN" in a field,
 * the characters consumed (0 when there is no complete parenthesised part)
 * with the default NaN of the format. */
typedef struct cvtas_quad {
    /* The low half comes first, which matches the memory layout of binary128 on a little-endian
       machine. Sign and exponent sit in hi: 1.0 is hi 0x3FFF000000000000 with lo 0. cvtas_x_to_a
       takes the halves in the same order. */
    uint64_t lo;
    uint64_t hi;
} cvtas_quad;
/* The count lets the caller continue its scan. With "(12)x" after the NAN, a complete part is four
   characters and scanning goes on at the x; with "(12" the count is 0 and scanning goes on
   directly after the NAN. A count of 0 is thus not a failure, since value still holds the default
   NaN. */
typedef struct cvtas_nan_result_s {
    uint64_t consumed;
    float value;
} cvtas_nan_result_s;
typedef struct cvtas_nan_result_t {
    uint64_t consumed;
    double value;
} cvtas_nan_result_t;
/* The value is held as two integer words rather than a floating type, so the structure takes 24
   bytes where the double form takes 16, and C code needs no binary128 support to receive it. */
typedef struct cvtas_nan_result_x {
    uint64_t consumed;
    cvtas_quad value;
} cvtas_nan_result_x;

/* User error handler: non-zero result means the message has been dealt with. */
typedef int (*for_user_error_handler)(int *number, int *continuable, const char *text,
                                      void **context, int length);

/* ---- run-time core: start-up, shutdown, version ---------------------------- */
extern KST_API char **for__a_argv;
KST_API int for__exit_handler(int error_flag, int status);
extern KST_API int32_t for__l_argc;
extern KST_API struct for_excpt_info *for__l_excpt_info;
extern KST_API int32_t for__l_exit_hand_decl;
extern KST_API int32_t for__l_exit_termination;
KST_API double for__process_start_time(void);
/* The bound is part of the binary interface. An executable that refers to exported data directly
   may hold its own 64-byte copy made by the dynamic linker, so a changed size would no longer fit
   programs already linked. A terminated string has room for 63 characters. */
extern KST_API char for__rtl_version_string[64];
KST_API char *for__setlocale(int category, const char *locale);
/* The parameter list is that of a POSIX sa_sigaction handler, so the function has to be installed
   with SA_SIGINFO set. Without that flag the second and third arguments are not passed. */
KST_API void for__signal_handler(int signal, kst_siginfo_t *info, void *context);
KST_API int for_check_env_name(const char *name);
/* The attribute lets the compiler drop whatever follows a call, so a definition with a path that
   returns would be undefined behaviour. The status goes in by address, which means a literal has
   to be stored in a variable first. */
KST_API void for_exit(int *status) __attribute__((noreturn));
KST_API int for_kestrin_version(char *buffer, size_t length);
KST_API int for_lt_eq(void);
KST_API int for_lt_ne(void);
KST_API int for_rtl_finish_(void);
/* The count is passed by address but the vector as it is, so a C main calls it with &argc and
   argv. */
KST_API void for_rtl_init_(int *argc, char **argv);

/* ---- run-time core: reentrancy, threads, memory, floating-point control ---- */
KST_API int for__access_threadstor_threads(struct threadstor **record);
KST_API int for__acquire_semaphore_threaded(int32_t *word);
KST_API int for__acquire_threadstor_threads(struct threadstor **record);
KST_API void for__aio_init(void);
extern KST_API int32_t for__aio_initialized;
/* From here to for__aio_pthread_self the parameter and result types are those of the POSIX calls
   with the same endings, so code written for pthreads needs just the name changed.
   for__aio_pthread_exit has no noreturn attribute here, so a compiler assumes that control may
   come back from it. */
KST_API int for__aio_pthread_cancel(pthread_t thread);
KST_API int for__aio_pthread_cond_signal(pthread_cond_t *c);
KST_API int for__aio_pthread_cond_wait(pthread_cond_t *c, pthread_mutex_t *m);
KST_API int for__aio_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                    void *(*start)(void *), void *arg);
KST_API int for__aio_pthread_detach(pthread_t thread);
KST_API int for__aio_pthread_equal(pthread_t a, pthread_t b);
KST_API void for__aio_pthread_exit(void *value);
KST_API int for__aio_pthread_mutex_init(pthread_mutex_t *m, const pthread_mutexattr_t *attr);
KST_API int for__aio_pthread_mutex_lock(pthread_mutex_t *m);
KST_API int for__aio_pthread_mutex_unlock(pthread_mutex_t *m);
KST_API pthread_t for__aio_pthread_self(void);
KST_API void for__clear_signal_ops_during_vm(void);
KST_API int for__decl_exit_hand(void);
/* The mask is written through a pointer here and handed back by value to
   for__enable_asynch_deliv_private. Nested sections need a variable each, restored in reverse
   order; sharing one would lose the outer mask. */
KST_API void for__disable_asynch_deliv_private(kst_sigset_t *saved);
KST_API void for__disable_vm(void);
KST_API void for__enable_asynch_deliv_private(kst_sigset_t saved);
KST_API void for__fpe_exit_handler(void);
KST_API int for__free_vm(void *block);
KST_API int for__get_vm(int64_t size, int flags, void **result);
extern KST_API uint32_t for__l_fpe_mask;
/* The block records whether the function has run, so it must outlive the call and be the same
   object for each caller; an automatic array would start afresh every time. The function takes no
   arguments, so what it sets up has to be reachable through shared data. */
KST_API void for__once_private(int32_t block[2], void (*function)(void));
/* New and old size are both 64-bit integers, and the compiler cannot tell them apart: growing a
   block from 100 to 400 bytes is written (400, &p, 100). The pointer is passed by address because
   the block may move, which leaves other copies of the old address stale. */
KST_API int for__realloc_vm(int64_t new_size, void **block, int64_t old_size);
KST_API void for__reentrancy_cleanup(void);
KST_API void for__reentrancy_init(void);
extern KST_API int32_t for__reentrancy_initialized;
/* Data elsewhere is read according to this mode: it decides how global_resource.guard is used and
   whether the saved masks of the tables mean anything. Changing it while a lock is held would
   leave that lock's state written for one mode and read under another. */
extern KST_API int32_t for__reentrancy_mode;
KST_API int for__release_mutex(pthread_mutex_t *m);
/* The caller chooses the record, for example &for__lub_table[11].lock for unit 5, and must give
   the same one to for__resource_release. The result has to be checked, because the structure also
   serves a recursion-checked kind of lock. */
KST_API int for__resource_acquire(global_resource *r);
KST_API int for__resource_release(global_resource *r);
KST_API int for__set_signal_ops_during_vm(int signal);
/* The type is incomplete here, so code with just this header can take the object's address but can
   neither apply sizeof to it nor read a member. */
extern KST_API struct threadstor for__static_threadstor_private;
KST_API uint32_t for_fpe_service(int set, int clear, uint32_t *word);
KST_API uint32_t for_get_fpe_(void);
KST_API uint32_t for_set_fpe_(uint32_t *word);
KST_API int for_set_reentrancy(int *mode);
KST_API void real_aio_init(void);

/* ---- run-time core: messages, diagnostics, STOP, errors -------------------- */
KST_API int for__establish_user_error_handler(for_user_error_handler handler, void **context,
                                              for_user_error_handler *previous,
                                              void **previous_context);
/* count > 0: the message text is a printf format for the arguments that follow. */
KST_API const char *for__get_msg(int number, int count, ...);
/* The two outputs hand back the handler and context that were in place before. Keep both and pass
   them in again later to undo the change; putting back the handler alone would leave it running
   with the wrong context. */
KST_API int for__intermediate_establish(for_user_error_handler handler, void **context,
                                        for_user_error_handler *previous, void **previous_context);
KST_API int for__io_return(int disposition, int number, int status, struct lub *block);
KST_API void for__issue_diagnostic(int number, int count, ...);
KST_API void for__message_catalog_close(void);
KST_API void for__rtc_uninit_use(const char *name);
KST_API void for__rtc_uninit_use_src(const char *name, const char *procedure);
KST_API size_t for__strlcat(char *destination, const char *source, size_t size);
KST_API size_t for__strlcpy(char *destination, const char *source, size_t size);
KST_API int for__this_image_number_or_zero(void);
KST_API int for_abort(const char *text, int length);
KST_API int for_active_processes(void);
/* There is no printf format attribute on this declaration, so the compiler does not compare the
   arguments with the format. A 64-bit value paired with a plain integer conversion passes without
   a warning. */
KST_API void for_emit_diagnostic(int code, const char *format, ...);
KST_API void for_errmsg(int number, char *buffer, uint64_t length, ...);
/* The code is meaningful when has_code is non-zero, which keeps an explicit code of 0 apart from
   no code at all. The text comes with its length, so it need not end in a zero byte. */
KST_API int for_error_stop(const char *text, int length, uint64_t flags, int code, int has_code);
KST_API int for_error_stop_int(const int *code, const void *unused, int quiet, uint64_t flags,
                               int code_by_value, int by_value);
/* The quiet flag stands between length and flags, which shifts the later arguments by one place
   against for_error_stop. Since they are integers that convert to one another, check the position
   of each when changing a call from one entry to the other. */
KST_API int for_error_stop_quiet(const char *text, int length, int quiet, uint64_t flags, int code,
                                 int has_code);
KST_API void for_errsns(int32_t *error, int32_t *syserr, int32_t *status, int32_t *unit,
                        int32_t *condition);
KST_API void for_errsns_load(int32_t error, int32_t syserr, int32_t status, int32_t unit,
                             int32_t condition);
/* This form stores 16-bit values, so the variables passed must really be 16 bits wide, and a
   number above 32767 does not fit. The parameter order is the same as in for_errsns and
   for_errsns_load. */
KST_API void for_errsns_w(int16_t *error, int16_t *syserr, int16_t *status, int16_t *unit,
                          int16_t *condition);
KST_API void for_gerror_(char *variable, int length);
KST_API void for_pause(const char *text, int length);
KST_API void for_perror_(const char *text, int length);
KST_API int for_stop(const char *text, int length);
KST_API int for_stop_core(const char *text, int length, uint64_t flags, int code, int has_code);
KST_API int for_stop_core_int(const int *code, const void *unused, int quiet, uint64_t flags);
KST_API int for_stop_core_quiet(const char *text, int length, int quiet, uint64_t flags, int code,
                                int has_code);

/* ---- conversion: integers, logicals, bit patterns, lexer, foreign formats --
 * Each foreign conversion comes three ways: options by value, by reference
 * (trailing underscore) and by reference in capitals. */
KST_API int CVT_CRAY_TO_IEEE_DOUBLE(const void *source, const uint32_t *options, void *result);
KST_API int CVT_CRAY_TO_IEEE_SINGLE(const void *source, const uint32_t *options, void *result);
KST_API int CVT_IBM_LONG_TO_IEEE_DOUBLE(const void *source, const uint32_t *options, void *result);
KST_API int CVT_IBM_SHORT_TO_IEEE_SINGLE(const void *source, const uint32_t *options, void *result);
KST_API int CVT_IEEE_DOUBLE_TO_CRAY(const void *source, const uint32_t *options, void *result);
KST_API int CVT_IEEE_DOUBLE_TO_IBM_LONG(const void *source, const uint32_t *options, void *result);
KST_API int CVT_IEEE_DOUBLE_TO_VAX_D(const void *source, const uint32_t *options, void *result);
KST_API int CVT_IEEE_DOUBLE_TO_VAX_G(const void *source, const uint32_t *options, void *result);
/* Source and result are untyped, so the compiler cannot check the sizes. VAX H-floating takes 16
   bytes against 8 for the IEEE double, and the result needs room for all 16. */
KST_API int CVT_IEEE_DOUBLE_TO_VAX_H(const void *source, const uint32_t *options, void *result);
KST_API int CVT_IEEE_SINGLE_TO_CRAY(const void *source, const uint32_t *options, void *result);
/* A Cray floating-point word is 64 bits, so the result takes 8 bytes although the IEEE source
   takes 4. The opposite conversion reads 8 bytes and stores 4. */
KST_API int CVT_IEEE_SINGLE_TO_IBM_SHORT(const void *source, const uint32_t *options, void *result);
KST_API int CVT_IEEE_SINGLE_TO_VAX_F(const void *source, const uint32_t *options, void *result);
KST_API int CVT_VAX_D_TO_IEEE_DOUBLE(const void *source, const uint32_t *options, void *result);
KST_API int CVT_VAX_F_TO_IEEE_SINGLE(const void *source, const uint32_t *options, void *result);
KST_API int CVT_VAX_G_TO_IEEE_DOUBLE(const void *source, const uint32_t *options, void *result);
/* H-floating has a wider exponent range and a longer fraction than an IEEE double, so some inputs
   lie outside the range of the result and others lose digits. The integer result should be
   examined before the value is used. */
KST_API int CVT_VAX_H_TO_IEEE_DOUBLE(const void *source, const uint32_t *options, void *result);
/* The state word belongs to the caller and carries the scan from one character to the next, so two
   numbers scanned at once need one each. The character is explicitly signed: bytes of 0x80 and
   above arrive as negative values. */
KST_API int cvt__lex_number_char(uint32_t *state, signed char c);
KST_API int cvt__lex_number_complete(const uint32_t *state);
KST_API int cvt_boolean64_to_text(uint64_t value, int32_t length, int32_t options, char *text);
KST_API int cvt_boolean_to_text(int32_t value, int32_t length, int32_t options, char *text);
KST_API int cvt_boolean_to_text_ex(int32_t value, int32_t length, int32_t options, char *text,
                                   struct extended_options ext);
KST_API int cvt_cray_to_ieee_double(const void *source, uint32_t options, void *result);
KST_API int cvt_cray_to_ieee_double_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_cray_to_ieee_single(const void *source, uint32_t options, void *result);
KST_API int cvt_cray_to_ieee_single_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_data64_to_text(const void *bytes, int32_t length, int32_t byte_count,
                               int32_t radix, int32_t min_digits, char *text);
KST_API int cvt_data_to_text(const void *bytes, int32_t length, int32_t byte_count,
                             int32_t radix, int32_t min_digits, char *text);
KST_API int cvt_ibm_long_to_ieee_double(const void *source, uint32_t options, void *result);
KST_API int cvt_ibm_long_to_ieee_double_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_ibm_short_to_ieee_single(const void *source, uint32_t options, void *result);
KST_API int cvt_ibm_short_to_ieee_single_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_ieee_double_to_cray(const void *source, uint32_t options, void *result);
KST_API int cvt_ieee_double_to_cray_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_ieee_double_to_ibm_long(const void *source, uint32_t options, void *result);
KST_API int cvt_ieee_double_to_ibm_long_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_ieee_double_to_vax_d(const void *source, uint32_t options, void *result);
KST_API int cvt_ieee_double_to_vax_d_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_ieee_double_to_vax_g(const void *source, uint32_t options, void *result);
KST_API int cvt_ieee_double_to_vax_g_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_ieee_double_to_vax_h(const void *source, uint32_t options, void *result);
KST_API int cvt_ieee_double_to_vax_h_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_ieee_single_to_cray(const void *source, uint32_t options, void *result);
KST_API int cvt_ieee_single_to_cray_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_ieee_single_to_ibm_short(const void *source, uint32_t options, void *result);
KST_API int cvt_ieee_single_to_ibm_short_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_ieee_single_to_vax_f(const void *source, uint32_t options, void *result);
KST_API int cvt_ieee_single_to_vax_f_(const void *source, const uint32_t *options, void *result);
/* The third argument is a minimum digit count here but a radix in cvt_unsigned64_to_text, and the
   fourth is options here but the digit count there. All are integers, so a call moved between the
   two still compiles with its arguments in the wrong roles. */
KST_API int cvt_integer64_to_text(int64_t value, int32_t length, int32_t min_digits,
                                  uint32_t options, char *text);
KST_API int cvt_integer_to_text(int32_t value, int32_t length, int32_t min_digits,
                                uint32_t options, char *text);
KST_API int cvt_text_to_boolean(const char *text, int32_t length, int32_t options,
                                int32_t *result);
KST_API int cvt_text_to_boolean64(const char *text, int32_t length, int32_t options,
                                  int64_t *result);
/* The output is untyped and its size comes from byte_count, so that count must not exceed the
   storage behind the last argument. */
KST_API int cvt_text_to_data(const char *text, int32_t length, int32_t byte_count,
                             int32_t radix, uint32_t options, void *bytes);
KST_API int cvt_text_to_data64(const char *text, int32_t length, int32_t byte_count,
                               int32_t radix, uint32_t options, void *bytes);
KST_API int cvt_text_to_integer(const char *text, int32_t length, uint32_t options,
                                int32_t *result);
KST_API int cvt_text_to_integer64(const char *text, int32_t length, uint32_t options,
                                  int64_t *result);
KST_API int cvt_text_to_unsigned(const char *text, int32_t length, int32_t radix,
                                 uint32_t options, uint32_t *result);
KST_API int cvt_text_to_unsigned64(const char *text, int32_t length, int32_t radix,
                                   uint32_t options, uint64_t *result);
KST_API int cvt_unsigned64_to_text(uint64_t value, int32_t length, int32_t radix,
                                   int32_t min_digits, char *text);
KST_API int cvt_unsigned_to_text(uint32_t value, int32_t length, int32_t radix,
                                 int32_t min_digits, char *text);
KST_API int cvt_vax_d_to_ieee_double(const void *source, uint32_t options, void *result);
KST_API int cvt_vax_d_to_ieee_double_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_vax_f_to_ieee_single(const void *source, uint32_t options, void *result);
KST_API int cvt_vax_f_to_ieee_single_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_vax_g_to_ieee_double(const void *source, uint32_t options, void *result);
KST_API int cvt_vax_g_to_ieee_double_(const void *source, const uint32_t *options, void *result);
KST_API int cvt_vax_h_to_ieee_double(const void *source, uint32_t options, void *result);
KST_API int cvt_vax_h_to_ieee_double_(const void *source, const uint32_t *options, void *result);

/* ---- conversion: binary to decimal, real output editing --------------------- */
KST_API int cvt_ieee_s_to_text(const float *value, int32_t w, int32_t k, int32_t d, int32_t p,
                               int32_t e, uint32_t options, char *text);
KST_API int cvt_ieee_s_to_text_ex(const float *value, int32_t w, int32_t k, int32_t d, int32_t p,
                                  int32_t e, uint32_t options, char *text,
                                  struct extended_options ext, int32_t *width);
KST_API int cvt_ieee_t_to_text(const double *value, int32_t w, int32_t k, int32_t d, int32_t p,
                               int32_t e, uint32_t options, char *text);
KST_API int cvt_ieee_t_to_text_ex(const double *value, int32_t w, int32_t k, int32_t d, int32_t p,
                                  int32_t e, uint32_t options, char *text,
                                  struct extended_options ext, int32_t *width);
/* The value is untyped because plain C has no portable binary128 type. The pointer has to lead to
   16 bytes of that format, for which cvtas_quad gives the layout; a pointer to long double also
   compiles, but on x86 that is usually another format. */
KST_API int cvt_ieee_x_to_text(const void *value, int32_t w, int32_t k, int32_t d, int32_t p,
                               int32_t e, uint32_t options, char *text);
KST_API int cvt_ieee_x_to_text_ex(const void *value, int32_t w, int32_t k, int32_t d, int32_t p,
                                  int32_t e, uint32_t options, char *text,
                                  struct extended_options ext, int32_t *width);
KST_API char *cvtas_s_to_a(int32_t ndig, int32_t frac, uint32_t options, char *buf, int32_t *first,
                           int32_t *end, int32_t *exp, int32_t *cls, int32_t *status, float x);
KST_API char *cvtas_t_to_a(int32_t ndig, int32_t frac, uint32_t options, char *buf, int32_t *first,
                           int32_t *end, int32_t *exp, int32_t *cls, int32_t *status, double x);
/* The value comes first here, split into two words with the low half leading, while the single and
   double forms take it as their last argument. Code that calls all three cannot share one argument
   order. */
KST_API char *cvtas_x_to_a(uint64_t lo, uint64_t hi, int32_t ndig, int32_t frac, uint32_t options,
                           char *buf, int32_t *first, int32_t *end, int32_t *exp, int32_t *cls,
                           int32_t *status);

/* ---- conversion: text to IEEE ----------------------------------------------- */
KST_API int32_t cvt_text_to_ieee_s_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, struct extended_options ext);
/* k stands before d here, but cvtas_a_to_t takes d before k. Both are int32_t, so a wrapper that
   forwards one call to the other has to swap them, and the compiler will not notice when it does
   not. The result is untyped and needs room for 8 bytes, against 4 for the _s_ form and 16 for the
   _x_ form. */
KST_API int32_t cvt_text_to_ieee_t_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, struct extended_options ext);
KST_API int32_t cvt_text_to_ieee_x_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, struct extended_options ext);
KST_API struct cvtas_nan_result_s cvtas__nan_s(const char *text, uint64_t length);
KST_API struct cvtas_nan_result_t cvtas__nan_t(const char *text, uint64_t length);
KST_API struct cvtas_nan_result_x cvtas__nan_x(const char *text, uint64_t length);
/* The eighth argument (an int, decimal character in its low byte) is read only
 * under option 0x10000. */
KST_API float cvtas_a_to_s(const char *text, int32_t length, uint32_t options, int32_t d, int32_t k,
                           const char **end, int32_t *status, ...);
/* With option 0x10000 set, the extra argument must really be there, since reading a missing
   variadic argument is undefined. A plain character such as a comma works, because it is promoted
   to int with its code, 0x2C, in the low byte. */
KST_API double cvtas_a_to_t(const char *text, int32_t length, uint32_t options, int32_t d, int32_t k,
                            const char **end, int32_t *status, ...);
KST_API struct cvtas_quad cvtas_a_to_x(const char *text, int32_t length, uint32_t options,
                                       int32_t d, int32_t k, const char **end, int32_t *status,
                                       ...);

/* ---- units ------------------------------------------------------------------ */
KST_API int for__acquire_lun(int unit, struct lub **block, void *statement, int kind);
KST_API int for__add_to_lf_table(struct lub *unit);
KST_API int for__aio_acquire_lun(int unit, struct lub **out, int code, int *existing,
                                 int *slot_unlocked, global_resource *slot_lock);
KST_API int for__aio_check_unit(int unit);
KST_API int for__aio_error_handling(struct lub *unit, int minus_one, uint32_t return_flags,
                                    int number, int iostat);
/* Without a bound, the table can be indexed but not measured by sizeof. for_units.h declares it
   again with 128 entries, which completes the type, and the two declarations have to stay
   compatible. Direct units use the same unit + 6 index as the unit table, 0 to 105. */
extern KST_API struct lub *for__aio_lub_table[];
KST_API int for__aio_release_lun(int unit, int mode);
KST_API int for__close_proc(void *args, struct lub *block);
KST_API int for__create_lub(int unit, struct lub **block);
KST_API int for__deallocate_lub(int unit);
KST_API void for__default_io_sizes_env_init(void);
extern KST_API file_info_bucket for__file_info_hash_table[];
/* The outputs stay untouched when the list has no IOMSG= item, so the caller has to set them, for
   instance to null and 0, before the call. The list positions are passed by value, so the caller's
   own do not move. */
KST_API void for__find_iomsg(const void *kw_desc, const void *kw_args, struct io_item_rec *item,
                             struct io_item_shape *scratch, void **iomsg_out,
                             int64_t *iomsg_len_out);
/* The type code limits the numbers to what the variable can hold: with code 5, a 1-byte integer,
   they run from -7 to -128, which makes 122 in all. A failure result therefore has to be expected
   when many units are open. Numbers go back through for__release_newunit. */
KST_API int for__get_free_newunit(int32_t *unit, int64_t type);
/* The position carries the walk from one call to the next, so it starts at FOR_WALK_START (-1) and
   must not be changed in between. The kind matters too: FOR_STMT_WALK leaves pending records as
   they are, while FOR_STMT_CLOSE is the code of the exit handler's walk. */
KST_API int for__get_next_lub(struct lub **block, int *position, int kind);
extern KST_API lub_table_slot for__lub_table[];
KST_API uint32_t for__open_args(const void *kw_desc, const void *kw_args,
                                struct open_arg_block *blk);
/* The third argument takes the operation values of for_units.h, FOR_DEFAULT_INPUT or
   FOR_DEFAULT_OUTPUT. For a preconnected unit FOR_DEFAULT_PRECONNECTED goes into access, status
   and form together; setting it in one of them is not enough. */
KST_API int for__open_default(struct lub *unit, int access, int status, int form);
/* Matching ignores letter case and trailing blanks but is otherwise exact, so "sequential  " with
   length 12 gives code 1 for ACCESS, while an abbreviation fails unless the table lists it. The
   mode does not change the matching, just the error number: 45, 115 or 116. */
KST_API uint32_t for__open_key(const char *text, int32_t length, int32_t keyword,
                               int64_t *code_out, uint32_t mode);
KST_API void for__preconnected_units_create(void);
KST_API int for__release_lun(int unit);
KST_API void for__release_newunit(int32_t unit);
KST_API int for__rm_from_lf_table(struct lub *unit);
KST_API int free_evaporated_LUBs(void);

/* connection, file names, environment configuration, descriptor connection */
KST_API int for__compute_filename(struct lub *unit, struct filename_request *req, char *name_out,
                                  int *open_by_name, int *is_file);
KST_API int for__is_special_device(struct lub *unit, char *name);
extern KST_API int32_t for__l_blocksize;
extern KST_API int32_t for__l_buffercount;
extern KST_API int32_t for__l_fmtrecl;
extern KST_API int32_t for__l_ufmtrecl;
KST_API uint32_t for__open_proc(struct open_arg_block *blk, struct lub *unit);
KST_API int for__prompt_user(struct lub *unit, char **name, int *length);
KST_API int for__set_conversion_option(struct lub *unit, const char *value);
KST_API int for__set_foreign_bits(struct lub *unit, struct open_arg_block *args);
KST_API int for__set_terminator_option(struct lub *unit);
KST_API int for_fdopen(int fd, int unit, const char *options, uint64_t options_len);

/* statements that connect, end and describe connections */
KST_API uint32_t for__close_args(const void *kw_desc, const void *kw_args, struct close_arg_block *out);
KST_API int for__close_default(struct lub *unit, int release);
KST_API int for__common_inquire(struct lub *unit_or_null, struct inquire_arg_block *block, int32_t exist_value);
KST_API uint32_t for__inquire_args(const void *kw_desc, const void *kw_args, struct inquire_arg_block *block,
                                   uint32_t *name_only_inquiry);
KST_API int for__reopen_file(struct open_arg_block *blk, struct lub *unit);
KST_API uint32_t for__update_reopen_keywords(struct open_arg_block *blk, struct lub *unit);
/* The lists are untyped because a keyword list is not laid out like an item list: its descriptor
   entries are 4 bytes instead of 2. They have to be walked with for__key_desc_ret_item. */
KST_API int for_close(io_stmt_block *blk, int32_t unit, uint64_t ctl, const void *kw_desc, const void *kw_args);
KST_API int for_define_file(io_stmt_block *blk, int32_t unit, uint64_t ctl, int32_t maxrec, int32_t recl,
                            void *assocvar, uint32_t assockind);
KST_API int for_inquire(io_stmt_block *blk, int32_t unit, uint64_t ctl, const void *kw_desc,
                        const void *kw_args);
KST_API int for_open(io_stmt_block *blk, int32_t unit, uint64_t ctl, const void *kw_desc, const void *kw_args);

/* ---- records and statements -------------------------------------------------- */
KST_API uint32_t for__adjust_buffer(struct lub *b, int64_t need, int64_t want);
/* Both cursors move past the item, so a loop calls this repeatedly with the same two variables.
   Stop on 48, the result for a malformed call. The shape record has to be full size, 16 + 31 * 24
   = 760 bytes, but for items that are not arrays just its form is written, and the rest must not
   be read. */
KST_API uint32_t for__desc_ret_item(const uint8_t **desc, const uint64_t **args,
                                    struct io_item_rec *item, struct io_item_shape *shape);
KST_API int for__desc_test_item(const uint8_t **desc, const uint64_t **args, int64_t mode);
/* This form advances the caller's cursors past zero-length items, whereas for__desc_test_item
   looks ahead on copies. Use the other one to find out whether data follows while the current
   position is still needed. */
KST_API int for__desc_zero_length_item(const uint8_t **desc, const uint64_t **args,
                                       struct io_item_rec *item, struct io_item_shape *shape,
                                       int64_t mode);
/* The index is a data-type code up to IO_TYPE_MAX, and the missing bound here gives no protection.
   Compare the code with that limit first, as the predicates of for_items.h do. */
extern KST_API const dsc_itm_entry for__dsc_itm_table[];
/* Steps through 4-byte descriptor entries, where for__desc_ret_item steps through 2-byte ones.
   Using the wrong one leaves the cursor in the middle of an entry and the two streams out of step. */
KST_API uint32_t for__key_desc_ret_item(const uint8_t **desc, const uint64_t **args,
                                        struct io_item_rec *item, struct io_item_shape *shape,
                                        int32_t *keyword);
/* The address returned belongs to the index as it was before the call. For a 2 by 3 array with
   strides 8 and 16, successive calls give origin + 0, 8, 16, 24, 32 and 40. The vector is changed
   in place, so each traversal needs its own. */
KST_API void *for__next_array_element(const struct io_item_shape *shape, int64_t *index);
/* Arguments after ctl are unchecked and get the default promotions: a short arrives as int and a
   float as double. A null pointer should be cast to a pointer type, since a bare 0 is passed as an
   int. */
KST_API int for_backspace(io_stmt_block *blk, int unit, uint64_t ctl, ...);
KST_API int for_delete(io_stmt_block *blk, int unit, uint64_t ctl, int64_t rec, ...);
KST_API int for_endfile(io_stmt_block *blk, int unit, uint64_t ctl, ...);
KST_API int for_eof(io_stmt_block *blk, int unit, uint64_t ctl, ...);
KST_API int for_find(io_stmt_block *blk, int unit, uint64_t ctl, int64_t rec, ...);
KST_API int for_flush(io_stmt_block *blk, int unit, uint64_t ctl, ...);
KST_API int for_rewind(io_stmt_block *blk, int unit, uint64_t ctl, ...);
KST_API int for_unlock(io_stmt_block *blk, int unit, uint64_t ctl);

/* record layer */
KST_API int for__characterize_LUB_buffer(struct lub *block, int ignored, int32_t *a, int32_t *b,
                                         int32_t *c, int32_t *d, int32_t *e, int32_t *f,
                                         int32_t *g, int32_t *h, char **end);
KST_API int32_t for__cvt_foreign_check(const struct io_item_rec *item, const struct lub *block);
KST_API uint32_t for__cvt_foreign_read(const struct io_item_rec *item, const struct lub *block,
                                       int64_t len);
/* The length comes before the block here and after it in for__cvt_foreign_read. This entry also
   has a destination of its own, while the reading one is given none and can reach the data through
   the item's address. */
KST_API uint32_t for__cvt_foreign_write(const struct io_item_rec *item, int64_t len,
                                        const struct lub *block, void *dst);
KST_API int for__flush_readahead(struct lub *block, int adjust);
KST_API int for__get_d(struct lub *block);
KST_API int for__get_more_fields(struct lub *block);
KST_API int for__get_s(struct lub *block, const uint8_t *item, const uint64_t *args);
KST_API int for__get_su_fields(struct lub *block, void *dest, int64_t count);
KST_API int for__put_d(struct lub *block);
KST_API int for__put_sf(struct lub *block);
KST_API int for__put_su(struct lub *block);
/* The number of bytes read comes back through got, apart from the status, so a successful call can
   still deliver fewer than count bytes. for__write_output has no such output and reports by its
   result alone. */
KST_API int for__read_input(int fd, void *buffer, int64_t count, int64_t *got, struct lub *block);
KST_API int for__write_output(struct lub *block, const void *bytes, int64_t count);

/* ---- portability unit routines ---------------------------------------------- */
KST_API int32_t __msportlib_d_curpos(int unit);
/* The plain form returns 32 bits and cannot express a position above 2147483647, so large files
   need this one. For the fseek pair the suffix makes no such difference: both take a 64-bit offset
   and return 32 bits. */
KST_API int64_t __msportlib_d_curpos_i8(int unit);
KST_API int32_t __msportlib_d_fseek(int unit, int64_t offset, int32_t origin);
KST_API int32_t __msportlib_d_fseek_i8(int unit, int64_t offset, int32_t origin);
KST_API int __msportlib_d_gethandle(int unit, char *name, int64_t *name_len);
KST_API int32_t __msportlib_d_readchar(int unit);
KST_API int32_t __msportlib_d_writechar(int unit, int32_t ch);
KST_API int __msportlib_set_posix_io_flag(void);
KST_API int32_t commitqq_(const int32_t *unit);
KST_API int32_t flushqq_(const int32_t *unit);

/* ---- formatted I/O ------------------------------------------------------------ */
KST_API int for__cvt_value(const struct fmt_isb *request, const char *text, const struct io_item_rec *item);
KST_API int for__format_compiler(const struct fmt_text_desc *text, uint8_t **result,
                                 int32_t report);
KST_API void for__format_free(void *state);
KST_API int for__format_value(const struct io_item_rec *item, struct fmt_isb *request, char *out);
KST_API int for__interp_fmt(struct lub *b);
KST_API int for__write_args(const uint8_t **desc, const uint64_t **args, int32_t *advance);
KST_API int for_read_dir_fmt(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                             const uint64_t *args, int64_t rec, const void *format, ...);
/* Continues the item list of a statement that for_read_dir_fmt began. Unit, record number and
   format are not repeated, so they must already be known through the block. */
KST_API int for_read_dir_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_read_int_fmt(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc,
                             const uint64_t *args, const void *format, ...);
KST_API int for_read_int_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_read_seq_fmt(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                             const uint64_t *args, const void *format, ...);
KST_API int for_read_seq_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_rewrite_fmt(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                            const uint64_t *args, const void *format, ...);
KST_API int for_rewrite_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_write_dir_fmt(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                              const uint64_t *args, int64_t rec, const void *format, ...);
KST_API int for_write_dir_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_write_int_fmt(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc,
                              const uint64_t *args, const void *format, ...);
KST_API int for_write_int_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_write_seq_fmt(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                              const uint64_t *args, const void *format, ...);
KST_API int for_write_seq_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);

/* ---- list-directed I/O --------------------------------------------------------- */
extern KST_API const wfs_entry for__wfs_msf_table[];
/* Both field tables are indexed by data-type code and have 70 rows, a bound declared in
   for_ldir.h. Since this header leaves the bound out, a code has to be checked against 70 before
   it is used here. */
extern KST_API const wfs_entry for__wfs_table[];
KST_API int for_read_int_lis(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc,
                             const uint64_t *args, ...);
KST_API int for_read_int_lis_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_read_seq_lis(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                             const uint64_t *args, ...);
KST_API int for_read_seq_lis_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
/* for_ldir.h declares the list-directed WRITE entries a second time, so a changed parameter list
   has to be changed there too or the two headers no longer compile together. There is no unit
   argument, as the target is an internal file. */
KST_API int for_write_int_lis(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc,
                              const uint64_t *args, ...);
KST_API int for_write_int_lis_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_write_seq_lis(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                              const uint64_t *args, ...);
KST_API int for_write_seq_lis_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);

/* ---- namelist I/O ----------------------------------------------------------------- */
KST_API int for_read_int_nml(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc,
                             const uint64_t *args, ...);
/* Namelist entries have no _xmit partner, unlike the list-directed ones. There is no later call to
   continue the list, so the descriptor and argument streams have to describe everything at once. */
KST_API int for_read_seq_nml(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                             const uint64_t *args, ...);
KST_API int for_write_int_nml(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc,
                              const uint64_t *args, ...);
KST_API int for_write_seq_nml(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                              const uint64_t *args, ...);

/* ---- unformatted I/O ------------------------------------------------------------- */
KST_API int for__finish_ufseq_write(struct lub *b);
KST_API int for__read_ufseq(struct lub *b, int64_t *length, char **dest, int64_t *skipping, int32_t pair_pending,
                            int64_t count, int32_t next_code, int32_t *kind, int32_t *number, int32_t *iostat);
/* The last arguments differ within this family: the formatted and list-directed forms take write
   and internal, the namelist form takes write alone, and the unformatted one takes report in that
   place. An int fits all of them, so the compiler does not catch a mix-up. */
KST_API int for__udio_fmt(struct lub *b, const struct io_item_rec *item, int write, int internal);
KST_API int for__udio_lis(struct lub *b, const struct io_item_rec *item, int write, int internal);
KST_API int for__udio_nml(struct lub *b, const struct io_item_rec *item, int write);
KST_API int for__udio_uf(struct lub *b, const struct io_item_rec *item, int report);
KST_API int for_read_dir(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                         int64_t rec, ...);
KST_API int for_read_dir_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_read_seq(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args, ...);
KST_API int for_read_seq_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
/* There is no record number here, unlike in for_write_dir, so the record to replace has to follow
   from the state of the unit. */
KST_API int for_rewrite(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args, ...);
KST_API int for_rewrite_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_write_dir(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                          int64_t rec, ...);
KST_API int for_write_dir_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_write_seq(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args, ...);
KST_API int for_write_seq_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);

/* ---- asynchronous I/O ------------------------------------------------------------ */
KST_API void for__aio_destroy(void);
KST_API void for__aio_release(void);
/* The routine receives the address of a unit number, not the number itself. The two variables are
   untyped pointers, so their widths cannot be seen from this call's types and have to be made
   known in some other way. */
KST_API int for_asynchronous(int (*routine)(int32_t *unit), int unit, void *id_var, void *iostat_var,
                             uint32_t flags, ...);
KST_API int for_wait(io_stmt_block *blk, int unit, uint64_t ctl, ...);
/* The identifier is passed by value as 64 bits and stands before the variadic part, so a narrower
   integer is converted by the prototype. for_wait takes none, and there a fourth argument would
   already count as variadic. */
KST_API int for_waitid(io_stmt_block *blk, int unit, uint64_t ctl, int64_t id, ...);

/* ---- memory and allocation: kestrin_memory.h (included below) -------------------------- */

KST_EXTERN_C_END

#include "kestrin_openmp.h"

#include "kestrin_intrinsics.h"

#include "kestrin_memory.h"

#include "kestrin_signals.h"

#include "kestrin_ieee.h"

#include "kestrin_math.h"
