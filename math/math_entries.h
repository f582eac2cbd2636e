/* The exported math entries: one table of functions by kind and argument
 * form.  Each KST_MATH_* macro calls E(result type, name, parameter list,
 * (body expression)) once per entry.  The library defines the entries by
 * expanding the table (the math folder's sources); tools/gen_math_header.py expands the same
 * table into include/kestrin_math.h and the math section of exports.txt.
 * Plain preprocessor text, readable from C: no includes. */
#pragma once

/* ---- REAL(4) and REAL(8), arguments by address, forwarding -----------------
 * Rows: function, REAL(8) callee; the REAL(4) callee is the same name + f. */
#define KST_MATH_REAL1_ROWS(X, E)                                                               \
    X(E, acos, acos) X(E, acosd, acosd) X(E, acosh, acosh) X(E, asin, asin) X(E, asind, asind)  \
    X(E, asinh, asinh) X(E, atan, atan) X(E, atand, atand) X(E, atanh, atanh) X(E, besj0, j0)   \
    X(E, besj1, j1) X(E, besy0, y0) X(E, besy1, y1) X(E, cbrt, cbrt) X(E, cos, cos) X(E, cosd, cosd) \
    X(E, cosh, cosh) X(E, cotan, cot) X(E, cotand, cotd) X(E, erf, erf) X(E, erfc, erfc) X(E, exp, exp) \
    X(E, exp10, exp10) X(E, log, log) X(E, log10, log10) X(E, sin, sin) X(E, sind, sind)        \
    X(E, sinh, sinh) X(E, tan, tan) X(E, tand, tand) X(E, tanh, tanh)
/* two reals (y, x), (a, p) or (x, y) */
#define KST_MATH_REAL2_ROWS(X, E) X(E, atan2, atan2) X(E, mod, fmod) X(E, pow, pow)
/* a 4-byte integer order first, then x */
#define KST_MATH_REALN_ROWS(X, E) X(E, besjn, jn) X(E, besyn, yn)
/* COMPLEX(4) and COMPLEX(8): every function has an a form, the first three a v form */
#define KST_MATH_CPLXV_ROWS(X, E) X(E, cos, ccos) X(E, exp, cexp) X(E, exp10, cexp10)
/* Nesting the shorter list here is how cos, exp and exp10 get their by-address forms;
   KST_MATH_WRAPPERS then expands KST_MATH_CPLXV_ROWS a second time for the by-value ones. A row
   added to the shorter list therefore makes four entries, two a and two v, while a row added
   directly here makes two. Moving a row between the lists adds or removes exported names. */
#define KST_MATH_CPLXA_ROWS(X, E)                                                               \
    KST_MATH_CPLXV_ROWS(X, E) X(E, log, clog) X(E, log10, clog10) X(E, sin, csin) X(E, sqrt, csqrt) \
    X(E, tan, ctan)

/* The row (besj0, j0) becomes for_r_besj0_a calling j0f and for_d_besj0_a calling j0. The errno
   test takes its name from the callee, not the function, so this row needs a quiet_j0 that accepts
   both float and double. If that test answers true for an argument that does set errno, the change
   reaches the caller, because the fast path saves nothing. The lambda gives the call a type of its
   own, so the compiler knows the target. The outer parentheses are required: KST_MATH_DEFINE puts
   static_cast<ret> straight in front of the body. */
#define KST_MATH_REAL1_E(E, fn, c)                                                      \
    E(float, for_r_##fn##_a, (const float *x),                                          \
      (KST_MM quietly(KST_MM quiet_##c(*x), [](float a) { return KST_ML c##f(a); }, *x)))          \
    E(double, for_d_##fn##_a, (const double *x),                                        \
      (KST_MM quietly(KST_MM quiet_##c(*x), [](double a) { return KST_ML c(a); }, *x)))
/* The test gets both arguments because an error can depend on the pair: pow(10, 400) overflows a
   double though neither number is extreme, and fmod(5, 0) is a domain error because of its second
   argument. The values go to the callee in the order received, so for the atan2 row the parameter
   named x holds the ordinate and the one named y the abscissa. */
#define KST_MATH_REAL2_E(E, fn, c)                                                      \
    E(float, for_r_##fn##_a, (const float *x, const float *y),                          \
      (KST_MM quietly(KST_MM quiet_##c(*x, *y), [](float a, float b) { return KST_ML c##f(a, b); }, *x, *y)))  \
    E(double, for_d_##fn##_a, (const double *x, const double *y),                       \
      (KST_MM quietly(KST_MM quiet_##c(*x, *y), [](double a, double b) { return KST_ML c(a, b); }, *x, *y)))
/* There is no quick test here, so errno is saved and put back on every call. KST_ERRNO_KEPT
   evaluates the call inside a lambda; the return value is formed first, then the destructor of
   kept_ restores errno, so the restore cannot disturb the result. The order comes before x both in
   the entry and in the callee: for_d_besjn_a(&n, &x) calls jn(n, x). */
#define KST_MATH_REALN_E(E, fn, c)                                                      \
    E(float, for_r_##fn##_a, (const int32_t *n, const float *x),                        \
      (KST_ERRNO_KEPT(KST_ML c##f(*n, *x))))                                            \
    E(double, for_d_##fn##_a, (const int32_t *n, const double *x),                      \
      (KST_ERRNO_KEPT(KST_ML c(*n, *x))))
/* The result goes through the first address instead of being returned, so the whole assignment is
   the guarded expression and the cast to void in KST_MATH_DEFINE drops its value. The callee has
   returned before *result is written, so result and z may be the same address, as in z = exp(z).
   The store also happens before errno is put back. */
#define KST_MATH_CPLXA_E(E, fn, c)                                                      \
    E(void, for_c_##fn##_a, (kst_complex4 *result, const kst_complex4 *z),              \
      (KST_ERRNO_KEPT(*result = KST_ML c##f(*z))))                                      \
    E(void, for_cd_##fn##_a, (kst_complex8 *result, const kst_complex8 *z),             \
      (KST_ERRNO_KEPT(*result = KST_ML c(*z))))
/* By-value twin of the form above, applied to the rows of KST_MATH_CPLXV_ROWS alone. The lambda in
   KST_ERRNO_KEPT captures by reference, which is how it reaches the parameter z, and its result is
   returned by value, so nothing refers to z after the entry ends. The exp10 row gives
   for_c_exp10_v calling cexp10f and for_cd_exp10_v calling cexp10. */
#define KST_MATH_CPLXV_E(E, fn, c)                                                      \
    E(kst_complex4, for_c_##fn##_v, (kst_complex4 z), (KST_ERRNO_KEPT(KST_ML c##f(z))))  \
    E(kst_complex8, for_cd_##fn##_v, (kst_complex8 z), (KST_ERRNO_KEPT(KST_ML c(z))))

/* ---- REAL(4), REAL(8), COMPLEX(4), COMPLEX(8) with their own arithmetic ---- */
#define KST_MATH_OWN_KIND(E, t, T, C)                                                           \
    E(T, for_##t##_abs_a, (const T *x), (KST_MM abs_bits(*x)))                                  \
    E(T, for_##t##_fabs_a, (const T *x), (KST_MM abs_bits(*x)))                                 \
    E(T, for_##t##_sqrt_a, (const T *x), (KST_MM sqrt_of(*x)))                                  \
    E(T, for_##t##_dim_a, (const T *x, const T *y), (KST_MM dim(*x, *y)))                       \
    E(T, for_##t##_sign_a, (const T *a, const T *b), (KST_MM sign(*a, *b)))                     \
    E(T, for_##t##_int_a, (const T *x), (KST_MM aint(*x)))                                      \
    E(T, for_##t##_int_v, (T x), (KST_MM aint(x)))                                              \
    E(T, for_##t##_nint_a, (const T *x), (KST_MM anint(*x)))                                    \
    E(T, for_##t##_nint_v, (T x), (KST_MM anint(x)))                                            \
    E(T, for_##t##_pow_v, (T x, T y), (KST_MM quietly(KST_MM quiet_pow(x, y), [](T a, T b) { return KST_MM pow_of(a, b); }, x, y))) \
    E(T, for_##t##_ipow_a, (const T *x, const int32_t *n), (KST_MM quietly(KST_MM quiet_ipow(*x, *n), [](T a, int32_t k) { return KST_MM ipow(a, k); }, *x, *n))) \
    E(T, for_##t##_ipow_v, (T x, int32_t n), (KST_MM quietly(KST_MM quiet_ipow(x, n), [](T a, int32_t k) { return KST_MM ipow(a, k); }, x, n)))               \
    E(T, for_##t##_atan2d_a, (const T *y, const T *x), (KST_ERRNO_KEPT(KST_MM atan2d(*y, *x)))) \
    E(T, for_##t##_atan2d_v, (T y, T x), (KST_ERRNO_KEPT(KST_MM atan2d(y, x))))                 \
    E(T, for_##t##_creal_a, (const C *z), (KST_MM real_part(*z)))                               \
    E(T, for_##t##_creal_v, (C z), (KST_MM real_part(z)))
/* The two kind expansions must stay first: for_r_dint_a and for_r_dnint_a call for_d_int_v and
   for_d_nint_v, which the double expansion defines. Those two round in double and narrow last;
   narrowing first would turn 0.99999999999 into 1.0f and truncate to 1 instead of 0. for_d_prod_a
   widens both factors before multiplying, so the product is exact: two 24-bit significands need at
   most 48 bits and a double holds 53. The complex absolute values keep errno since squaring and
   adding large parts can overflow the result. */
#define KST_MATH_OWN(E)                                                                         \
    KST_MATH_OWN_KIND(E, r, float, kst_complex4)                                                \
    KST_MATH_OWN_KIND(E, d, double, kst_complex8)                                               \
    E(float, for_r_dsqrt_a, (const double *x), (static_cast<float>(KST_MM sqrt_of(*x))))        \
    E(double, for_d_prod_a, (const float *x, const float *y),                                   \
      (static_cast<double>(*x) * static_cast<double>(*y)))                                      \
    E(float, for_r_dint_a, (const double *x), (static_cast<float>(for_d_int_v(*x))))            \
    E(float, for_r_dnint_a, (const double *x), (static_cast<float>(for_d_nint_v(*x))))          \
    E(float, for_r_cimag_a, (const kst_complex4 *z), (KST_MM imag_part(*z)))                    \
    E(double, for_d_cdimag_a, (const kst_complex8 *z), (KST_MM imag_part(*z)))                  \
    E(float, for_r_cabs_a, (const kst_complex4 *z), (KST_ERRNO_KEPT(KST_ML cabsf(*z))))         \
    E(double, for_d_cabs_a, (const kst_complex8 *z), (KST_ERRNO_KEPT(KST_ML cabs(*z))))         \
    E(double, for_d_cdabs_a, (const kst_complex8 *z), (KST_ERRNO_KEPT(KST_ML cabs(*z))))        \
    E(void, for_c_conjg_a, (kst_complex4 *result, const kst_complex4 *z),                       \
      (*result = KST_MM conjugate(*z)))                                                         \
    E(void, for_cd_conjg_a, (kst_complex8 *result, const kst_complex8 *z),                      \
      (*result = KST_MM conjugate(*z)))

/* Every row list receives its generator as X and the caller's E as a plain argument, so X(E,
   cotan, cot) turns into KST_MATH_REAL1_E(E, cotan, cot), which calls E twice. A new function thus
   needs a row, not a new macro, provided its argument form matches the list. E must take exactly
   four arguments; parameter lists and bodies are parenthesised so that their commas do not split
   them. */
#define KST_MATH_WRAPPERS(E)                                                                    \
    KST_MATH_REAL1_ROWS(KST_MATH_REAL1_E, E)                                                    \
    KST_MATH_REAL2_ROWS(KST_MATH_REAL2_E, E)                                                    \
    KST_MATH_REALN_ROWS(KST_MATH_REALN_E, E)                                                    \
    KST_MATH_CPLXA_ROWS(KST_MATH_CPLXA_E, E)                                                    \
    KST_MATH_CPLXV_ROWS(KST_MATH_CPLXV_E, E)                                                    \
    KST_MATH_OWN(E)

/* ---- REAL(16) and COMPLEX(16): result address first ---------------------------
 * Rows: function, callee (the closed library's __<callee>q). */
#define KST_MATH_QUAD1_ROWS(X, E)                                                               \
    X(E, abs, fabs) X(E, fabs, fabs) X(E, acos, acos) X(E, acosd, acosd) X(E, acosh, acosh)     \
    X(E, asin, asin) X(E, asind, asind) X(E, asinh, asinh) X(E, atan, atan) X(E, atand, atand)  \
    X(E, atanh, atanh) X(E, besj0, j0) X(E, besj1, j1) X(E, besy0, y0) X(E, besy1, y1)          \
    X(E, cbrt, cbrt) X(E, ceil, ceil) X(E, cos, cos) X(E, cosd, cosd) X(E, cosh, cosh) X(E, cot, cot) \
    X(E, cotan, cot) X(E, cotand, cotd) X(E, erf, erf) X(E, erfc, erfc) X(E, exp, exp)          \
    X(E, exp2, exp2) X(E, exp10, exp10) X(E, floor, floor) X(E, gamma, gamma) X(E, log, log)    \
    X(E, log2, log2) X(E, log10, log10) X(E, sin, sin) X(E, sind, sind) X(E, sinh, sinh)        \
    X(E, sqrt, sqrt) X(E, tan, tan) X(E, tand, tand) X(E, tanh, tanh)
/* The second field matters here: atan2d calls __atand2q, a name that cannot be built from the
   function's own. The mod and fmod rows share __fmodq, so for_q_mod_a and for_q_fmod_a give
   identical results under two exported names, and a change of callee in one row has to be made in
   the other to keep them equal. */
#define KST_MATH_QUAD2_ROWS(X, E)                                                               \
    X(E, atan2, atan2) X(E, atan2d, atand2) X(E, mod, fmod) X(E, fmod, fmod) X(E, pow, pow)
/* x, then a 4-byte integer */
#define KST_MATH_QUADXN_ROWS(X, E) X(E, ldexp, ldexp) X(E, ipow, powi)
/* a 4-byte integer, then x */
#define KST_MATH_QUADNX_ROWS(X, E) X(E, besjn, jn) X(E, besyn, yn)
/* These rows have two fields because the callee is built from the function name: cosh gives
   __ccoshq. A function whose callee is named differently, or whose result is not complex, does not
   fit; the absolute value with a REAL(16) result is therefore written out in KST_MATH_OWN128 with
   __cabsq. */
#define KST_MATH_CQUAD1_ROWS(X, E)                                                              \
    X(E, cos) X(E, cosh) X(E, exp) X(E, exp10) X(E, log) X(E, log10) X(E, sin) X(E, sinh) X(E, sqrt) X(E, tan) \
    X(E, tanh)

/* The operand is loaded as a value before store writes, so result may equal x and the function
   works in place. The row (cotan, cot) gives for_q_cotan_a calling __cotq, the same callee as the
   cot row. Errno is kept for all of these rows without a prior test, even for those such as fabs
   that have no error to report. */
#define KST_MATH_QUAD1_E(E, fn, c)                                                              \
    E(void, for_q_##fn##_a, (void *result, const void *x),                                      \
      (KST_ERRNO_KEPT(KST_ML store(result, KST_ML __##c##q(KST_ML load(x))))))
/* Both operands are loaded before the store, so result may be the address of either one, as in x =
   x ** y. The compiler may pick the order of the two loads, which is harmless as they only read.
   The first operand stays first in the call, so atan2 and atan2d expect the ordinate at x. */
#define KST_MATH_QUAD2_E(E, fn, c)                                                              \
    E(void, for_q_##fn##_a, (void *result, const void *x, const void *y),                       \
      (KST_ERRNO_KEPT(KST_ML store(result, KST_ML __##c##q(KST_ML load(x), KST_ML load(y))))))
/* One row makes two entries that differ in how the integer arrives: _a reads it through an
   address, _av takes it by value, while x comes by address in both. The row (ipow, powi) gives
   for_q_ipow_a and for_q_ipow_av, both calling __powiq with a 32-bit exponent. Exponents of 64
   bits must use the for_q_kpow entries, which go through kpow instead. */
#define KST_MATH_QUADXN_E(E, fn, c)                                                             \
    E(void, for_q_##fn##_a, (void *result, const void *x, const int32_t *n),                    \
      (KST_ERRNO_KEPT(KST_ML store(result, KST_ML __##c##q(KST_ML load(x), *n)))))              \
    E(void, for_q_##fn##_av, (void *result, const void *x, int32_t n),                          \
      (KST_ERRNO_KEPT(KST_ML store(result, KST_ML __##c##q(KST_ML load(x), n)))))
/* Separate from the generator above because the integer leads both in the entry's parameters,
   after result, and in the callee's arguments. With order 2, for_q_besjn_av(result, 2, x) stores
   __jnq(2, *x). As before, _a takes the order by address and _av by value, and x is loaded before
   result is written. */
#define KST_MATH_QUADNX_E(E, fn, c)                                                             \
    E(void, for_q_##fn##_a, (void *result, const int32_t *n, const void *x),                    \
      (KST_ERRNO_KEPT(KST_ML store(result, KST_ML __##c##q(*n, KST_ML load(x))))))              \
    E(void, for_q_##fn##_av, (void *result, int32_t n, const void *x),                          \
      (KST_ERRNO_KEPT(KST_ML store(result, KST_ML __##c##q(n, KST_ML load(x))))))
/* load_c and store_c move a whole COMPLEX(16), so both addresses must cover 32 bytes: the real
   part in the first 16, the imaginary part in the next 16, the layout for_q_cqimag_a relies on.
   The sqrt row gives for_cq_sqrt_a calling __csqrtq, and loading before storing lets result equal
   z. */
#define KST_MATH_CQUAD1_E(E, fn)                                                                \
    E(void, for_cq_##fn##_a, (void *result, const void *z),                                     \
      (KST_ERRNO_KEPT(KST_ML store_c(result, KST_ML __c##fn##q(KST_ML load_c(z))))))

/* Entries whose shape fits none of the row lists. for_q_frexp_a goes without the errno guard,
   since splitting a number into fraction and exponent has no error to report. The real and
   imaginary parts are copied as 16 raw bytes, the imaginary one from offset 16, so no arithmetic
   touches the bits. for_q_prod_a hands over the two doubles, not their double product: an exact
   product can need 106 bits, more than the 53 of a double. The integer powers of a complex base
   share the name cpow_int for 32-bit and 64-bit exponents. */
#define KST_MATH_OWN128(E)                                                                      \
    E(void, for_q_frexp_a, (void *result, const void *x, int32_t *e),                           \
      (KST_ML store(result, KST_ML __frexpq(KST_ML load(x), e))))                               \
    E(void, for_q_kpow_a, (void *result, const void *x, const int64_t *k),                      \
      (KST_ERRNO_KEPT(KST_MM kpow(result, x, *k))))                                             \
    E(void, for_q_kpow_av, (void *result, const void *x, int64_t k),                            \
      (KST_ERRNO_KEPT(KST_MM kpow(result, x, k))))                                              \
    E(void, for_q_sign_a, (void *result, const void *a, const void *b),                         \
      (KST_MM sign128(result, a, b)))                                                           \
    E(void, for_q_dim_a, (void *result, const void *x, const void *y),                          \
      (KST_MM dim128(result, x, y)))                                                            \
    E(void, for_q_prod_a, (void *result, const double *x, const double *y),                     \
      (KST_MM prod128(result, *x, *y)))                                                         \
    E(void, for_q_cqabs_a, (void *result, const void *z),                                       \
      (KST_ERRNO_KEPT(KST_ML store(result, KST_ML __cabsq(KST_ML load_c(z))))))                 \
    E(void, for_cq_abs_a, (void *result, const void *z), (KST_ERRNO_KEPT(KST_MM cabs128(result, z)))) \
    E(void, for_q_cqreal_a, (void *result, const void *z), (__builtin_memcpy(result, z, 16)))             \
    E(void, for_q_cqimag_a, (void *result, const void *z),                                      \
      (__builtin_memcpy(result, static_cast<const char *>(z) + 16, 16)))                                  \
    E(kst_real16, for_q_cqreal_v, (const void *z), (KST_ML load(z)))                            \
    E(kst_real16, for_q_cqimag_v, (const void *z),                                              \
      (KST_ML load(static_cast<const char *>(z) + 16)))                                         \
    E(void, for_cq_conjg_a, (void *result, const void *z), (KST_MM conjg128(result, z)))        \
    E(kst_complex16, for_cq_conjg_v, (kst_complex16 z), (KST_MM conjg128(z)))                   \
    E(void, for_cq_pow_a, (void *result, const void *z, const void *w),                         \
      (KST_ERRNO_KEPT(KST_ML store_c(result, KST_ML __cpowq(KST_ML load_c(z), KST_ML load_c(w)))))) \
    E(void, for_cq_ipow_av, (void *result, const void *z, int32_t n),                           \
      (KST_ERRNO_KEPT(KST_MM cpow_int(result, z, n))))                                          \
    E(void, for_cq_kpow_av, (void *result, const void *z, int64_t k),                           \
      (KST_ERRNO_KEPT(KST_MM cpow_int(result, z, k))))

/* A row list and its generator must agree in field count and argument order. KST_MATH_CQUAD1_ROWS
   passes two fields and the others three, so a mismatch there fails in the preprocessor. Pairing
   the XN rows with the NX generator is harder to notice: both take three fields, and C++ converts
   between integers and reals implicitly, so swapped arguments could still compile. */
#define KST_MATH_WRAPPERS128(E)                                                                 \
    KST_MATH_QUAD1_ROWS(KST_MATH_QUAD1_E, E)                                                    \
    KST_MATH_QUAD2_ROWS(KST_MATH_QUAD2_E, E)                                                    \
    KST_MATH_QUADXN_ROWS(KST_MATH_QUADXN_E, E)                                                  \
    KST_MATH_QUADNX_ROWS(KST_MATH_QUADNX_E, E)                                                  \
    KST_MATH_CQUAD1_ROWS(KST_MATH_CQUAD1_E, E)                                                  \
    KST_MATH_OWN128(E)

/* ---- classification and the floating model -----------------------------------
 * Kinds: digit, argument type, letter of the classification entries. */
#define KST_MATH_MODEL_KIND(E, k, T, l, X_ARG, X_VAL)                                           \
    E(int32_t, for_fp_class_##l##_, (const X_ARG *x), (KST_MM fp_class(X_VAL)))                 \
    E(int32_t, for_is_nan_##l##_, (const X_ARG *x), (KST_MM is_nan(X_VAL)))                     \
    E(int32_t, for_exponent##k##_v, (T x), (KST_MM exponent(x)))                                \
    E(T, for_fraction##k##_v, (T x), (KST_MM fraction(x)))                                      \
    E(T, for_nearest##k##_v, (T x, T s), (KST_MM nearest(x, s)))                                \
    E(T, for_rrspacing##k##_v, (T x), (KST_MM rrspacing(x)))                                    \
    E(T, for_scale##k##_v, (T x, int32_t i), (KST_MM scale(x, i)))                              \
    E(T, for_setexp##k##_v, (T x, int32_t i), (KST_MM set_exponent(x, i)))                      \
    E(T, for_spacing##k##_v, (T x), (KST_MM spacing(x)))
/* REAL(16) by address: the result stored, the value form called */
#define KST_MATH_MODEL16_A(E)                                                                   \
    E(int32_t, for_exponent16_a, (const void *x), (for_exponent16_v(KST_ML load(x))))           \
    E(void, for_fraction16_a, (void *result, const void *x),                                    \
      (KST_ML store(result, for_fraction16_v(KST_ML load(x)))))                                 \
    E(void, for_nearest16_a, (void *result, const void *x, const void *s),                      \
      (KST_ML store(result, for_nearest16_v(KST_ML load(x), KST_ML load(s)))))                  \
    E(void, for_rrspacing16_a, (void *result, const void *x),                                   \
      (KST_ML store(result, for_rrspacing16_v(KST_ML load(x)))))                                \
    E(void, for_scale16_a, (void *result, const void *x, const int32_t *i),                     \
      (KST_ML store(result, for_scale16_v(KST_ML load(x), *i))))                                \
    E(void, for_setexp16_a, (void *result, const void *x, const int32_t *i),                    \
      (KST_ML store(result, for_setexp16_v(KST_ML load(x), *i))))                               \
    E(void, for_spacing16_a, (void *result, const void *x),                                     \
      (KST_ML store(result, for_spacing16_v(KST_ML load(x)))))
/* X_VAL is pasted in as text and refers to the entry's parameter, which must therefore stay named
   x. Kinds 4 and 8 dereference it, while kind 16 receives a void address and goes through load.
   The kind-16 line must precede KST_MATH_MODEL16_A, whose entries call for_exponent16_v and its
   siblings. The letter goes into the classification names and the digit into the rest: the first
   line makes for_fp_class_s_ and for_exponent4_v. */
#define KST_MATH_MODEL(E)                                                                       \
    KST_MATH_MODEL_KIND(E, 4, float, s, float, *x)                                              \
    KST_MATH_MODEL_KIND(E, 8, double, t, double, *x)                                            \
    KST_MATH_MODEL_KIND(E, 16, kst_real16, x, void, KST_ML load(x))                             \
    KST_MATH_MODEL16_A(E)

/* ---- rounding to whole numbers and integers ------------------------------------ */
/* NINT by address, by result kind: letter, integer type */
#define KST_MATH_NINT_RESULTS(E, f, T)                                                          \
    E(int8_t, b_##f, (const T *a), (static_cast<int8_t>(KST_MM nint64(*a))))                    \
    E(int16_t, h_##f, (const T *a), (static_cast<int16_t>(KST_MM nint64(*a))))                  \
    E(int32_t, i_##f, (const T *a), (static_cast<int32_t>(KST_MM nint64(*a))))                  \
    E(int64_t, k_##f, (const T *a), (KST_MM nint64(*a)))
/* CEILING and FLOOR by value: function, digit, argument type */
#define KST_MATH_CEIL_FLOOR(E, f, d, T)                                                         \
    E(int16_t, for_##f##h##d##_v, (T a), (KST_MM f##_to<int16_t>(a)))                           \
    E(int32_t, for_##f##d##_v, (T a), (KST_MM f##_to<int32_t>(a)))                              \
    E(int64_t, for_##f##k##d##_v, (T a), (KST_MM f##_to<int64_t>(a)))
/* The int and nint entries at the top return a whole number still held as a real, often under two
   names for one helper. The NINT results are computed at 64 bits and then cast, so a value too
   large for the kind loses its high bits: 300 from nint64 leaves b_nint as 44. CEILING and FLOOR
   instead pass the target type to the helper as a template argument, so it knows the width. Their
   names carry h for 16 bits, k for 64 and no letter for 32, as in for_ceilh4_v, for_ceilk4_v and
   for_ceil4_v. */
#define KST_MATH_ROUNDING(E)                                                                    \
    E(float, r_int, (const float *a), (KST_MM aint(*a)))                                        \
    E(float, r_int_val, (float a), (KST_MM aint(a)))                                            \
    E(double, d_int, (const double *a), (KST_MM aint(*a)))                                      \
    E(double, d_int_val, (double a), (KST_MM aint(a)))                                          \
    E(void, a_intq, (void *result, const void *a), (KST_MM aint128(result, a)))                 \
    E(void, f_lqint, (void *result, const void *a), (KST_MM aint128(result, a)))                \
    E(float, r_nint, (const float *a), (KST_MM anint(*a)))                                      \
    E(float, f_lanint_val, (float a), (KST_MM anint(a)))                                        \
    E(double, d_nint, (const double *a), (KST_MM anint(*a)))                                    \
    E(double, f_ldnint_val, (double a), (KST_MM anint(a)))                                      \
    E(void, a_nintq, (void *result, const void *a), (KST_MM anint128(result, a)))               \
    E(void, f_lqnint, (void *result, const void *a), (KST_MM anint128(result, a)))              \
    KST_MATH_NINT_RESULTS(E, nint, float)                                                       \
    KST_MATH_NINT_RESULTS(E, dnnt, double)                                                      \
    E(int16_t, h_iqnint, (const void *a), (static_cast<int16_t>(KST_MM qnint32(a))))            \
    E(int32_t, i_iqnint, (const void *a), (KST_MM qnint32(a)))                                  \
    E(int64_t, k_iqnint, (const void *a), (KST_MM qnint64(a)))                                  \
    E(void, f_qnint, (void *result, const void *a), (KST_MM qnint_store(result, a)))            \
    E(int16_t, for_h_qint_a, (const void *a), (static_cast<int16_t>(KST_MM qint32(a))))         \
    E(int32_t, for_i_qint_a, (const void *a), (KST_MM qint32(a)))                               \
    E(int64_t, for_k_qint_a, (const void *a), (KST_MM qint64(a)))                               \
    KST_MATH_CEIL_FLOOR(E, ceil, 4, float)                                                      \
    KST_MATH_CEIL_FLOOR(E, ceil, 8, double)                                                     \
    KST_MATH_CEIL_FLOOR(E, floor, 4, float)                                                     \
    KST_MATH_CEIL_FLOOR(E, floor, 8, double)

/* No group calls an entry of another group; calls between entries, such as for_scale16_a to
   for_scale16_v, stay within one. A source can therefore expand a single group as long as the
   helpers it names are declared. Entry names must be unique across all four, because extern "C"
   names ignore namespaces and two rows producing the same name and parameters would define one
   function twice. */
#define KST_MATH_ALL(E)                                                                         \
    KST_MATH_WRAPPERS(E) KST_MATH_WRAPPERS128(E) KST_MATH_MODEL(E) KST_MATH_ROUNDING(E)
