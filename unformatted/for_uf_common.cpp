// The parts every unformatted statement shares: conversion choice, foreign
// element conversion and the statement prologue and end.
#include <immintrin.h>

#include "for_core.h"
#include "for_io.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "unformatted/for_uf.h"

namespace kst::uf {

namespace {

// Reverses the bytes of every n-byte word of 32-byte blocks; the rest of
// the run is left to the caller.  Returns the bytes done.
template <int N>
__attribute__((target("avx2"))) int64_t reverse_blocks_avx2(char *dst, const char *src, int64_t bytes) {
    alignas(32) char order[32];
    // The shuffle picks bytes within each 16-byte half on its own, so indices restart at j = 16.
    // With N = 4, entries 0 to 3 are 3, 2, 1, 0, and entry 5 is 4 + (3 - 1) = 6.
    for (int j = 0; j < 32; ++j) order[j] = static_cast<char>((j % 16) / N * N + (N - 1 - j % N));
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i *>(order));
    int64_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        // The whole block is loaded before anything is stored, which lets dst be the same as src.
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), _mm256_shuffle_epi8(v, mask));
    }
    return i;
}

bool have_avx2() {
    // The processor is asked once; later calls read the stored answer.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

}  // namespace

// n must be 2, 4 or 8: other sizes have no case of their own here. Without AVX2 done stays 0 and
// the word loop takes the entire run.
void reverse_run(char *dst, const char *src, int64_t n, int64_t count) {
    int64_t done = 0;
    if (have_avx2()) {
        const int64_t bytes = n * count;
        done = n == 8 ? reverse_blocks_avx2<8>(dst, src, bytes)
             : n == 4 ? reverse_blocks_avx2<4>(dst, src, bytes)
                      : reverse_blocks_avx2<2>(dst, src, bytes);
        // From bytes to elements, exact because 32 is a multiple of each n. For 70 elements of 4
        // bytes, 256 of 280 bytes go in blocks, done is 64 and the word loop reverses the last 6.
        done /= n;
    }
    const int64_t off = done * n;
    switch (n) {
    case 2: return reverse_words<uint16_t, swap16>(dst + off, src + off, count - done);
    case 4: return reverse_words<uint32_t, swap32>(dst + off, src + off, count - done);
    default: return reverse_words<uint64_t, swap64>(dst + off, src + off, count - done);
    }
}

Conv foreign_conversion(const lub *b, const io_item_rec &item) {
    const uint32_t t = item.type;
    const bool numeric = kst::items::int_or_logical(t) || kst::items::real_range(t);
    if (!numeric) return Conv::copy;
    const int64_t n = item.elem > 0 ? item.elem : item.len;
    const bool swap = lub_test(b, lub_v_byteswap);
    // A unit with byte swapping and no conversion code needs only reversal, and a one-byte element
    // has nothing to reverse. With a code set, the choice falls through to the tests below.
    if (swap && b->lub_b_convert == 0) return n >= 2 ? Conv::reverse : Conv::copy;
    if (!lub_test(b, lub_v_nonnative)) return Conv::copy;
    return for__cvt_foreign_check(&item, b) ? Conv::foreign : Conv::copy;
}

void foreign_in_place(const lub *b, const io_item_rec &item, char *p, int64_t n, int64_t count) {
    // The converter gets a descriptor of a single element, so the caller's item keeps its own
    // address and lengths while addr steps through the run.
    io_item_rec one = item;
    one.elem = n;
    one.len = n;
    for (int64_t k = 0; k < count; ++k, p += n) {
        one.addr = p;
        if (for__cvt_foreign_read(&one, b, n) != 0) for__issue_diagnostic(FOR_MSG_FLOATING_POINT_CONVERSION_FAILED_95, 0);
    }
}

void foreign_out(const lub *b, const io_item_rec &item, const char *src, int64_t n, char *dst) {
    io_item_rec one = item;
    one.elem = n;
    one.len = n;
    one.addr = const_cast<char *>(src);
    if (for__cvt_foreign_write(&one, n, b, dst) != 0) for__issue_diagnostic(FOR_MSG_FLOATING_POINT_CONVERSION_FAILED_95, 0);
}

int fail(lub *b, int err) {
    // Three access-mismatch errors share one IOSTAT value, while err still carries the specific
    // message to the error exit.
    const int iostat = (err == FOR_MSG_UNFORMATTED_I_O_TO_UNIT_OPEN_FOR || err == FOR_MSG_SEQUENTIAL_ACCESS_I_O_TO_UNIT_OPEN ||
                        err == FOR_MSG_STREAM_DATA_TRANSFER_STATEMENT_IS_NOT_ALLOWED_110)
                           ? FOR_MSG_MIXED_FILE_ACCESS_MODES
                           : err;
    return io::error_exit(io::Disposition::release, err, iostat, b);
}

lub *begin_checks(lub *b, uint64_t ctl, bool output, bool direct, int64_t rec, int *result) {
    // Connecting comes first so that the tests below see the flags of a connected unit. *result is
    // written only when null is returned.
    if (!lub_test(b, lub_v_opened)) {
        if (int rc = io::connect_implicitly(b, ctl, {direct ? FOR_ACCESS_DIRECT : FOR_ACCESS_SEQUENTIAL,
                                                  output ? FOR_DEFAULT_OUTPUT : FOR_DEFAULT_INPUT,
                                                  FOR_FORM_UNFORMATTED})) {
            *result = rc;
            return nullptr;
        }
    }
    if (output && lub_test(b, lub_v_readonly)) {
        *result = fail(b, FOR_MSG_WRITE_TO_READONLY_FILE);
        return nullptr;
    }
    if (int rc = io::check_transfer(b, {false, direct, output}, rec)) {
        *result = rc;
        return nullptr;
    }
    return b;
}

}  // namespace kst::uf
