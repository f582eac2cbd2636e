/* The intrinsic procedures compiled code calls where it does not expand them
 * in line: characters, bits, integers by reference, date and time, clocks,
 * command line and environment, EXECUTE_COMMAND_LINE, the console and text to
 * number.  Character operands are an address and a length, never
 * NUL-terminated.  Included by kestrin.h; C and C++. */
#pragma once
#include <stdint.h>

#include "kestrin_abi.h"
#include "kestrin_export.h"


/* One operand of a concatenation, as compiled code lays them out. */
typedef struct for_concat_piece {
    /* The characters end where length says they do. Blanks and zero bytes inside the operand are
       ordinary data, so strlen on this address would give a wrong answer. */
    const char *address;
    /* Signed 64 bits wide, so on a 64-bit target the record is 16 bytes with no padding and an
       array of three pieces spans 48. Changing the width or the order of the two fields breaks the
       layout callers build by hand. */
    int64_t length;
} for_concat_piece;

/* Linkage is switched after the includes, so those headers are not nested inside this block. C
   linkage rules out overloading, which is why each operand width below needs a name of its own. */
KST_EXTERN_C_BEGIN

/* ---- character relations, assignment, concatenation ------------------------------- */
KST_API int32_t for_cpstr_gt(const char *a, int64_t la, const char *b, int64_t lb);
/* The named relations share one signature: address and length of the left operand, then of the
   right, both lengths 64 bits wide. Fortran compares as if the shorter operand were extended with
   blanks, so 'ab' and 'ab  ' are equal and neither is less than the other. */
KST_API int32_t for_cpstr_lt(const char *a, int64_t la, const char *b, int64_t lb);
KST_API int32_t for_cpstr_eq(const char *a, int64_t la, const char *b, int64_t lb);
KST_API int32_t for_cpstr_ne(const char *a, int64_t la, const char *b, int64_t lb);
KST_API int32_t for_cpstr_ge(const char *a, int64_t la, const char *b, int64_t lb);
KST_API int32_t for_cpstr_le(const char *a, int64_t la, const char *b, int64_t lb);
/* Same operands as the named relations, followed by a code passed by value. */
KST_API int32_t for_cpstr(const char *a, int64_t la, const char *b, int64_t lb, int32_t code);
/* The lexical group takes 32-bit lengths, unlike the relations above, so a longer 64-bit length is
   narrowed at the call. Fortran defines LLT, LLE, LGT and LGE on the ASCII order, whatever the
   processor's own collating order is. */
KST_API int32_t for_llt(const char *a, int32_t la, const char *b, int32_t lb);
KST_API int32_t for_lle(const char *a, int32_t la, const char *b, int32_t lb);
KST_API int32_t for_lgt(const char *a, int32_t la, const char *b, int32_t lb);
KST_API int32_t for_lge(const char *a, int32_t la, const char *b, int32_t lb);
/* Both addresses come first and both lengths after them, not in pairs as in the relations. */
KST_API int32_t for__strncmp(const char *a, const char *b, int32_t la, int32_t lb);
/* Destination first, as in memcpy. The lengths are independent: Fortran assignment cuts a source
   that is too long and fills a short one with blanks, so 'abcde' into three characters leaves
   'abc'. Nothing is returned, so a caller that cares about truncation compares the lengths itself. */
KST_API void for_cpystr(char *dst, int64_t dlen, const char *src, int64_t slen, int32_t nul_pad);
/* count is the number of pieces, not of characters. 'ab'//'c' is two records with lengths 2 and 1,
   three characters in total, and dlen is given separately because the target may be shorter or
   longer than that sum. */
KST_API void for_concat(const for_concat_piece *pieces, int64_t count, char *dst, int64_t dlen);
KST_API int32_t for_length(const char *address, int32_t len);
/* The character code is passed by address, while for_ichar below takes the address of a character
   and no length, since ICHAR works on a single character. */
KST_API int32_t for_char(char *dst, int64_t dlen, const int32_t *code);
KST_API int32_t for_ichar(const char *c);
/* Fortran's SELECTED_CHAR_KIND answers -1 for a character set that is not supported, so test the
   result before using it as a kind. */
KST_API int32_t for__selected_char_kind(const char *name, int32_t len);

/* ---- character search and trimming ----------------------------------------------- */
KST_API int32_t for_index(const char *s, int32_t len, const char *sub, int32_t sublen);
/* Same search as an address-and-length pair list, but with the two addresses first and then the
   two lengths. */
KST_API int32_t for_index_ssll(const char *s, const char *sub, int32_t len, int32_t sublen);
KST_API int32_t for_string_index(const char *s, int32_t len, const char *sub, int32_t sublen);
/* The direction is a run-time flag passed by value. Fortran positions count from 1 and 0 means not
   found: 'an' in 'banana' is at 2 going forward and at 4 with back set. The result is 64 bits wide
   although the lengths are 32. */
KST_API int64_t for_f90_index(const char *s, int32_t len, const char *sub, int32_t sublen, int32_t back);
/* Has no direction flag, because the backward search is fixed by the choice of routine. */
KST_API int32_t for_index_back(const char *s, int32_t len, const char *sub, int32_t sublen);
/* SCAN looks for one character out of a set, not for a substring, so the order within set does not
   matter. For 'kestrel' and the set 'el' the forward answer is 2 and the backward one 7. */
KST_API int64_t for_f90_scan(const char *s, int32_t len, const char *set, int32_t setlen, int32_t back);
KST_API int32_t for_string_search(const char *s, int32_t len, const char *set, int32_t setlen);
KST_API int32_t for_scan_back(const char *s, int32_t len, const char *set, int32_t setlen);
/* VERIFY is the complement of SCAN: it finds a character that is not in the set. '0012' against
   '0' gives 3 forward and 4 backward, and 0 means that the whole string is made of characters from
   the set. */
KST_API int64_t for_f90_verify(const char *s, int32_t len, const char *set, int32_t setlen, int32_t back);
KST_API int32_t for_string_verify(const char *s, int32_t len, const char *set, int32_t setlen);
KST_API int32_t for_verify_back(const char *s, int32_t len, const char *set, int32_t setlen);
/* Trailing blanks do not count: 'ab  ' gives 2, and a string of blanks gives 0. */
KST_API int32_t for_len_trim(const char *s, int32_t len);
KST_API int32_t for_trim(char *dst, int32_t dlen, const char *src, int32_t len);
/* ADJUSTL moves leading blanks to the end instead of dropping them, so '  ab' becomes 'ab  ' and
   the length stays the same. */
KST_API void for_adjustl(char *dst, int32_t dlen, const char *src, int32_t len);
KST_API void for_adjustr(char *dst, int32_t dlen, const char *src, int32_t len);
/* Source first and destination last, the reverse of for_trim, and no destination length. The
   caller must provide the room; len characters are enough for a trimmed copy. */
KST_API void for__trim(const char *src, int32_t len, char *dst);

/* ---- bit intrinsics ------------------------------------------------------------- */
KST_API int16_t for_iibits(const int16_t *i, const int16_t *pos, const int16_t *len);
/* Operands are read through const pointers and the new value is returned, so the caller's variable
   changes only if the caller stores the result. Bit 0 is the least significant, and pos must lie
   in 0 to 15 here: setting bit 1 of 8 gives 10. */
KST_API int16_t for_iibset(const int16_t *i, const int16_t *pos);
KST_API int16_t for_iibclr(const int16_t *i, const int16_t *pos);
/* The sign of shift gives the direction: positive is left, negative right. ISHFT is a logical
   shift that brings in zeros, so a 16-bit -1 shifted by -12 is 15, not -1. The magnitude may not
   exceed the operand's width. */
KST_API int16_t for_iishft(const int16_t *i, const int16_t *shift);
/* Extracts len bits starting at pos and right-justifies them. For 180 (binary 10110100), pos 2 and
   len 4 the field is 1101, which is 13. pos plus len must not exceed 32. */
KST_API int32_t for_jibits(const int32_t *i, const int32_t *pos, const int32_t *len);
KST_API int32_t for_jibset(const int32_t *i, const int32_t *pos);
KST_API int32_t for_jibclr(const int32_t *i, const int32_t *pos);
KST_API int32_t for_jishft(const int32_t *i, const int32_t *shift);
KST_API int64_t for_kibits(const int64_t *i, const int64_t *pos, const int64_t *len);
KST_API int64_t for_kibset(const int64_t *i, const int64_t *pos);
KST_API int64_t for_kibclr(const int64_t *i, const int64_t *pos);
KST_API int64_t for_kishft(const int64_t *i, const int64_t *shift);
/* The truth value comes back as an integer as wide as the operand tested. */
KST_API int16_t for_bitest(const int16_t *i, const int16_t *pos);
KST_API int32_t for_bjtest(const int32_t *i, const int32_t *pos);
KST_API int64_t for_bktest(const int64_t *i, const int64_t *pos);
/* Here to is both read and written: MVBITS replaces the chosen field and keeps the other bits.
   Moving 2 bits from position 1 of 6 into position 0 of 8 gives 11. Fortran lets from and to be
   the same variable. */
KST_API void for_bmvbits(const int8_t *from, const int8_t *frompos, const int8_t *len, int8_t *to, const int8_t *topos);
/* From here the counting routines take their operand by value. A zero operand has no set bit, and
   TRAILZ then gives the full width, 8 for this type. */
KST_API int32_t for_i1trailz(int8_t i);
/* The width is part of the answer: the value 1 has 7 leading zeros in 8 bits but 31 in 32 bits, so
   an operand must not be widened to reach another variant. */
KST_API int32_t for_i1leadz(int8_t i);
KST_API int32_t for_i1ilen(int8_t i);
KST_API int32_t for_i1popcnt(int8_t i);
/* Parity of the set bits: 7 has three of them and gives 1, while 3 has two and gives 0. */
KST_API int32_t for_i1poppar(int8_t i);
KST_API void for_imvbits(const int16_t *from, const int16_t *frompos, const int16_t *len, int16_t *to, const int16_t *topos);
KST_API int32_t for_iitrailz(int16_t i);
KST_API int32_t for_iileadz(int16_t i);
KST_API int32_t for_iiilen(int16_t i);
KST_API int32_t for_iipopcnt(int16_t i);
KST_API int32_t for_iipoppar(int16_t i);
KST_API void for_jmvbits(const int32_t *from, const int32_t *frompos, const int32_t *len, int32_t *to, const int32_t *topos);
KST_API int32_t for_jitrailz(int32_t i);
KST_API int32_t for_jileadz(int32_t i);
KST_API int32_t for_jiilen(int32_t i);
KST_API int32_t for_jipopcnt(int32_t i);
KST_API int32_t for_jipoppar(int32_t i);
KST_API void for_kmvbits(const int64_t *from, const int64_t *frompos, const int64_t *len, int64_t *to, const int64_t *topos);
/* The 64-bit counting routines also return 64 bits, unlike the narrower ones, which return
   int32_t. */
KST_API int64_t for_kitrailz(int64_t i);
KST_API int64_t for_kileadz(int64_t i);
KST_API int64_t for_kiilen(int64_t i);
KST_API int64_t for_kipopcnt(int64_t i);
KST_API int64_t for_kipoppar(int64_t i);
/* Rotates only the lowest size bits and leaves those above alone. With i 22 (binary 00010110),
   shift 1 and size 4, the low 0110 becomes 1100 and the result is 28. The magnitude of shift may
   not exceed size. */
KST_API int8_t for_i1shftc(const int8_t *i, const int8_t *shift, const int8_t *size);
KST_API int16_t for_iishftc(const int16_t *i, const int16_t *shift, const int16_t *size);
KST_API int32_t for_jishftc(const int32_t *i, const int32_t *shift, const int32_t *size);
KST_API int64_t for_kishftc(const int64_t *i, const int64_t *shift, const int64_t *size);

/* ---- integer and bit procedures by reference ------------------------------------- */
KST_API int8_t b_abs(const int8_t *a);
/* DIM is the difference clamped at zero: 5 and 3 give 2, while 3 and 5 give 0. */
KST_API int8_t b_dim(const int8_t *x, const int8_t *y);
KST_API int8_t b_iand(const int8_t *i, const int8_t *j);
KST_API int8_t b_ieor(const int8_t *i, const int8_t *j);
KST_API int8_t b_ior(const int8_t *i, const int8_t *j);
/* MOD takes the sign of the dividend, so -7 and 3 give -1. The divisor must not be zero. */
KST_API int8_t b_mod(const int8_t *a, const int8_t *p);
KST_API int8_t b_not(const int8_t *i);
/* Magnitude of a with the sign of b: 5 and -2 give -5, -5 and 2 give 5. */
KST_API int8_t b_sign(const int8_t *a, const int8_t *b);
KST_API int8_t b_btest(const int8_t *i, const int8_t *pos);
KST_API int8_t b_ibset(const int8_t *i, const int8_t *pos);
KST_API int8_t b_ibclr(const int8_t *i, const int8_t *pos);
KST_API int8_t b_ishftc(const int8_t *i, const int8_t *shift, const int8_t *size);
KST_API int8_t b_ishft(const int8_t *i, const int8_t *shift);
/* The most negative value, -32768 at this width, has no positive counterpart in the type; the
   other widths share that limit. */
KST_API int16_t h_abs(const int16_t *a);
KST_API int16_t h_dim(const int16_t *x, const int16_t *y);
KST_API int16_t h_iand(const int16_t *i, const int16_t *j);
KST_API int16_t h_ieor(const int16_t *i, const int16_t *j);
KST_API int16_t h_ior(const int16_t *i, const int16_t *j);
KST_API int16_t h_mod(const int16_t *a, const int16_t *p);
KST_API int16_t h_not(const int16_t *i);
KST_API int16_t h_sign(const int16_t *a, const int16_t *b);
KST_API int16_t h_btest(const int16_t *i, const int16_t *pos);
KST_API int16_t h_ibset(const int16_t *i, const int16_t *pos);
KST_API int16_t h_ibclr(const int16_t *i, const int16_t *pos);
KST_API int16_t h_ishftc(const int16_t *i, const int16_t *shift, const int16_t *size);
KST_API int16_t h_ishft(const int16_t *i, const int16_t *shift);
KST_API int32_t i_abs(const int32_t *a);
KST_API int32_t i_dim(const int32_t *x, const int32_t *y);
KST_API int32_t i_iand(const int32_t *i, const int32_t *j);
KST_API int32_t i_ieor(const int32_t *i, const int32_t *j);
KST_API int32_t i_ior(const int32_t *i, const int32_t *j);
KST_API int32_t i_mod(const int32_t *a, const int32_t *p);
KST_API int32_t i_not(const int32_t *i);
KST_API int32_t i_sign(const int32_t *a, const int32_t *b);
KST_API int32_t i_btest(const int32_t *i, const int32_t *pos);
KST_API int32_t i_ibset(const int32_t *i, const int32_t *pos);
KST_API int32_t i_ibclr(const int32_t *i, const int32_t *pos);
KST_API int32_t i_ishftc(const int32_t *i, const int32_t *shift, const int32_t *size);
KST_API int32_t i_ishft(const int32_t *i, const int32_t *shift);
KST_API int64_t k_abs(const int64_t *a);
KST_API int64_t k_dim(const int64_t *x, const int64_t *y);
KST_API int64_t k_iand(const int64_t *i, const int64_t *j);
KST_API int64_t k_ieor(const int64_t *i, const int64_t *j);
KST_API int64_t k_ior(const int64_t *i, const int64_t *j);
KST_API int64_t k_mod(const int64_t *a, const int64_t *p);
KST_API int64_t k_not(const int64_t *i);
KST_API int64_t k_sign(const int64_t *a, const int64_t *b);
KST_API int64_t k_btest(const int64_t *i, const int64_t *pos);
KST_API int64_t k_ibset(const int64_t *i, const int64_t *pos);
KST_API int64_t k_ibclr(const int64_t *i, const int64_t *pos);
KST_API int64_t k_ishftc(const int64_t *i, const int64_t *shift, const int64_t *size);
KST_API int64_t k_ishft(const int64_t *i, const int64_t *shift);
KST_API int8_t b_ibits(const int8_t *i, const int8_t *pos, const int8_t *len);
/* Same signature as b_ibits. The 32-bit routine of this shape is for_jibits, in the bit group. */
KST_API int8_t f_ibits1(const int8_t *i, const int8_t *pos, const int8_t *len);
KST_API int16_t f_ibits2(const int16_t *i, const int16_t *pos, const int16_t *len);
KST_API int64_t k_ibits(const int64_t *i, const int64_t *pos, const int64_t *len);

/* ---- command line and environment ---------------------------------------------------- */
KST_API int32_t for_nargs(void);
KST_API int32_t nargs_(void);
/* IARGC leaves the program name out of the count, so a command with two arguments gives 2. */
KST_API int32_t for_iargc(void);
KST_API int32_t iargc_(void);
KST_API int32_t iarg_(void);
KST_API int32_t numarg_(void);
/* The capacity of buffer travels by value as the last argument, after status, rather than next to
   the address. */
KST_API void for_getarg(const int32_t *n, char *buffer, int32_t *status, int64_t buflen);
/* Both n and status are 16 bits wide. A 32-bit status variable passed here through a cast would
   have only half of it written. */
KST_API void for_getarg_i2(const int16_t *n, char *buffer, int16_t *status, int64_t buflen);
/* No status argument, so this form has no separate channel for reporting a failure. */
KST_API void getarg_(const int32_t *n, char *buffer, int64_t buflen);
/* GET_COMMAND_ARGUMENT numbers from 0, the command name itself. length receives the full size of
   the argument even when value is too short: 'alpha' into three characters gives 'alp', length 5
   and status -1. A positive status means that retrieval failed. */
KST_API int32_t for_getcmd_arg(const int32_t *number, char *value, int32_t *length, int32_t *status,
                               int64_t value_len);
KST_API int32_t for_getcmd_arg_err(const int32_t *number, char *value, int32_t *length, int32_t *status,
                                   int64_t value_len);
KST_API int32_t for_get_command(char *command, int32_t *length, int32_t *status, int64_t command_len);
KST_API int32_t for_get_command_err(char *command, int32_t *length, int32_t *status, int64_t command_len);
/* The two lengths follow the other arguments in the order of their strings, name then value.
   trim_name is a logical passed by address; when true, trailing blanks in name are not part of the
   variable's name. */
KST_API int32_t for_getenv(const char *name, char *value, int32_t *length, int32_t *status,
                           const int32_t *trim_name, int64_t name_len, int64_t value_len);
KST_API int32_t for_getenv_err(const char *name, char *value, int32_t *length, int32_t *status,
                               const int32_t *trim_name, int64_t name_len, int64_t value_len);

/* ---- EXECUTE_COMMAND_LINE -------------------------------------------------------------- */
KST_API void for_execute_command_line(const char *command, int64_t command_length, int32_t asynchronous,
                                      int64_t *exitstat, int64_t *cmdstat, char *cmdmsg, int64_t cmdmsg_length);

/* ---- text to number -------------------------------------------------------------------- */
KST_API int16_t for_inum(const char *text, int64_t len);
/* The width of the result is chosen by the routine's name, and the text is bounded by len, so a
   field can be converted in place inside a larger record. */
KST_API int32_t for_jnum(const char *text, int64_t len);
KST_API int64_t for_knum(const char *text, int64_t len);
KST_API float for_rnum(const char *text, int64_t len);
KST_API double for_dnum(const char *text, int64_t len);
KST_API kst_real16 for_qnum(const char *text, int64_t len);

/* ---- console keyboard routines ---------------------------------------------------------- */
KST_API void set_keypress(int32_t noecho);
KST_API int reset_keypress(void);
/* The caller supplies the storage for the character, and a char pointer is returned as well. */
KST_API char *getcharqq_(char *result);
KST_API int32_t peekcharqq_(void);
KST_API int32_t getstrqq_(char *buffer, int64_t length);


/* ---- date and time ---------------------------------------------------------------- */
KST_API void for_date_and_time(char *date, int32_t datelen, char *time, int32_t timelen, char *zone,
                               int32_t zonelen, void *values, int32_t values_kind);
KST_API int32_t for_date(char *buf, int32_t len);
KST_API int32_t for_date_numeric(void *buf);
KST_API int32_t for_time(char *buf, int32_t len);
KST_API int32_t for_time_numeric(void *buf);
/* Three separate outputs in the order month, day, year. The caller's variables must be 16 bits
   wide here; for_jdate and for_kdate are the same call for 32 and 64 bits. */
KST_API int32_t for_idate(int16_t *month, int16_t *day, int16_t *year);
KST_API int32_t for_jdate(int32_t *month, int32_t *day, int32_t *year);
KST_API int32_t for_kdate(int64_t *month, int64_t *day, int64_t *year);

/* ---- clocks: REAL(16) values through addresses ---------------------------------------- */
KST_API int64_t for_system_clock_count(int32_t kind);
/* Turns ticks into seconds: at 1000 ticks a second, counts 500 and 2750 are 2.25 seconds apart.
   Use the same kind for count, rate and maximum, since they describe one clock. */
KST_API int64_t for_system_clock_rate(int32_t kind);
/* SYSTEM_CLOCK restarts from 0 after its maximum, so a negative difference needs maximum plus 1
   added. With a maximum of 999, going from 990 to 15 is 25 ticks. */
KST_API int64_t for_system_clock_max(int32_t kind);
KST_API float for_since_epoch(float *base);
KST_API double for_since_epoch_t(double *base);
KST_API void for_since_epoch_x(void *result, const void *base);
/* SECNDS gives seconds since midnight less x. Late in the day a float resolves steps of 1/128
   second, which limits short intervals; for_secnds_t carries a double. */
KST_API float for_secnds(float *x);
KST_API double for_secnds_t(double *x);
/* The result address comes first, and both addresses must refer to 16-byte REAL(16) storage, which
   void pointers leave unchecked. */
KST_API void for_secnds_x(void *result, const void *x);
/* Delivers through the pointer and returns nothing, unlike for_secnds. */
KST_API void for_cpusec(float *t);
KST_API void for_cpusec_t(double *t);
KST_API void for_cpusec_x(void *t);
KST_API int64_t mclock_(void);

KST_EXTERN_C_END
