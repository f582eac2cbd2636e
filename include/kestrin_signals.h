/* Signals, floating-point trap counts and the traceback: the exported names.
 * C and C++; included by kestrin.h. */
#pragma once
#include <pthread.h>
#include <stdint.h>

#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

struct excpt_pointers;

/* ---- run-time core: signals, floating-point traps, traceback ---------------- */
KST_API int TRACEBACKQQ(char *string, int *user_exit_code, int *status, struct excpt_pointers **eptr,
                        int string_length);
extern KST_API pthread_mutex_t for__aio_global_mutex;
KST_API int for__continue_traceback(int code);
KST_API int for__continue_traceback_(int *code);
extern KST_API uint32_t for__l_div0cnt;
extern KST_API uint32_t for__l_inecnt;
extern KST_API uint32_t for__l_invcnt;
extern KST_API uint32_t for__l_ovfcnt;
extern KST_API uint32_t for__l_undcnt;
extern KST_API char *for__segv_default_msg;
extern KST_API char *for__segv_memory_msg;
KST_API void for_enable_underflow(void);
KST_API void for_get_fpe_counts_(int n, int *counts);
KST_API int tbk_stack_trace(struct excpt_pointers *pair, char *buf, int skip);
KST_API int tracebackqq_(char *string, int *user_exit_code, int *status, struct excpt_pointers **eptr,
                         int string_length);

KST_EXTERN_C_END
