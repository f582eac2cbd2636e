/* The intrinsic procedures compiled code calls where it does not expand them
 * in line: characters, bits, integers by reference, date and time, clocks,
 * command line and environment, EXECUTE_COMMAND_LINE, the console and text to
 * number.  Character operands are an address and a length, never
 * NUL-terminated.  Included by kestrin.h; C and C++. */
#pragma once
#include <stdint.h>

#include "kestrin_export.h"

/* REAL(16) results returned by value. */
__extension__ typedef __float128 kst_real16;

/* One operand of a concatenation, as compiled code lays them out. */
typedef struct for_concat_piece {
    const char *address;
    int64_t length;
} for_concat_piece;

KST_EXTERN_C_BEGIN

/* ---- character relations, assignment, concatenation ------------------------------- */
KST_API int32_t for_cpstr_gt(const char *a, int64_t la, const char *b, int64_t lb);
KST_API int32_t for_cpstr_lt(const char *a, int64_t la, const char *b, int64_t lb);
KST_API int32_t for_cpstr_eq(const char *a, int64_t la, const char *b, int64_t lb);
KST_API int32_t for_cpstr_ne(const char *a, int64_t la, const char *b, int64_t lb);
KST_API int32_t for_cpstr_ge(const char *a, int64_t la, const char *b, int64_t lb);
KST_API int32_t for_cpstr_le(const char *a, int64_t la, const char *b, int64_t lb);
KST_API int32_t for_cpstr(const char *a, int64_t la, const char *b, int64_t lb, int32_t code);
KST_API int32_t for_llt(const char *a, int32_t la, const char *b, int32_t lb);
KST_API int32_t for_lle(const char *a, int32_t la, const char *b, int32_t lb);
KST_API int32_t for_lgt(const char *a, int32_t la, const char *b, int32_t lb);
KST_API int32_t for_lge(const char *a, int32_t la, const char *b, int32_t lb);
KST_API int32_t for__strncmp(const char *a, const char *b, int32_t la, int32_t lb);
KST_API void for_cpystr(char *dst, int64_t dlen, const char *src, int64_t slen, int32_t nul_pad);
KST_API void for_concat(const for_concat_piece *pieces, int64_t count, char *dst, int64_t dlen);
KST_API int32_t for_length(const char *address, int32_t len);
KST_API int32_t for_char(char *dst, int64_t dlen, const int32_t *code);
KST_API int32_t for_ichar(const char *c);
KST_API int32_t for__selected_char_kind(const char *name, int32_t len);

/* ---- character search and trimming ----------------------------------------------- */
KST_API int32_t for_index(const char *s, int32_t len, const char *sub, int32_t sublen);
KST_API int32_t for_index_ssll(const char *s, const char *sub, int32_t len, int32_t sublen);
KST_API int32_t for_string_index(const char *s, int32_t len, const char *sub, int32_t sublen);
KST_API int64_t for_f90_index(const char *s, int32_t len, const char *sub, int32_t sublen, int32_t back);
KST_API int32_t for_index_back(const char *s, int32_t len, const char *sub, int32_t sublen);
KST_API int64_t for_f90_scan(const char *s, int32_t len, const char *set, int32_t setlen, int32_t back);
KST_API int32_t for_string_search(const char *s, int32_t len, const char *set, int32_t setlen);
KST_API int32_t for_scan_back(const char *s, int32_t len, const char *set, int32_t setlen);
KST_API int64_t for_f90_verify(const char *s, int32_t len, const char *set, int32_t setlen, int32_t back);
KST_API int32_t for_string_verify(const char *s, int32_t len, const char *set, int32_t setlen);
KST_API int32_t for_verify_back(const char *s, int32_t len, const char *set, int32_t setlen);
KST_API int32_t for_len_trim(const char *s, int32_t len);
KST_API int32_t for_trim(char *dst, int32_t dlen, const char *src, int32_t len);
KST_API void for_adjustl(char *dst, int32_t dlen, const char *src, int32_t len);
KST_API void for_adjustr(char *dst, int32_t dlen, const char *src, int32_t len);
KST_API void for__trim(const char *src, int32_t len, char *dst);

/* @@MORE@@ */

/* ---- clocks ---------------------------------------------------------------------- */
KST_API double for_since_epoch_t(double *base);

KST_EXTERN_C_END
