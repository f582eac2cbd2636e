// NEWUNIT numbers: -1..-128 from a bitmap for one-byte integers, the wide
// numbers from -129 down, skipping those still in use.
#include <cstring>

#include "units/for_lub_table.h"

extern "C" {

uint32_t *for__newunit_mask = nullptr;
int32_t for__newunit_curr = -129;
int32_t for__newunit_flag = 0;

}  // extern "C"

namespace kst::units {
namespace {

constexpr int32_t kWrapBelow = -16384;
constexpr int32_t kFirstWide = -129;
constexpr int32_t kLowestWide = -32767;
constexpr int32_t kNoNumber = -32769;
constexpr int64_t kOneByteInteger = 5;

// First block of the chain not below u, unlinking a stale one; the bucket
// lock is held only for the look.
bool unit_in_table(int u) {
    int slot = 0;
    lub *found = nullptr, *prev = nullptr;
    if (enter_cr_and_find_lub(u, &slot, &found, &prev, 0) != 0) return true;
    bool present = found && found->lub_q_unit == u;
    unlock_bucket(slot);
    return present;
}

}  // namespace
}  // namespace kst::units

using namespace kst::units;

extern "C" {

KST_API int for__get_free_newunit(int32_t *unit, int64_t type) {
    int rc = take_flag(&for__newunit_flag);
    if (rc != 0) return rc;
    if (type == kOneByteInteger) {
        if (for__newunit_mask == nullptr) {
            void *p = nullptr;
            rc = for__get_vm(16, 0, &p);
            if (rc != 0 || p == nullptr) {
                drop_flag(&for__newunit_flag);
                return rc != 0 ? rc : kNoMemory;
            }
            std::memset(p, 0, 16);
            for__newunit_mask = static_cast<uint32_t *>(p);
            for__newunit_mask[0] = 0xFC000000u;  // -1..-6 are never handed out
        }
        for (int w = 0; w < 4; ++w) {
            uint32_t word = for__newunit_mask[w];
            if (word == 0xFFFFFFFFu) continue;
            int pos = __builtin_clz(~word);  // first clear bit from the top
            for__newunit_mask[w] = word | (0x80000000u >> pos);
            *unit = -(32 * w + pos + 1);
            drop_flag(&for__newunit_flag);
            return 0;
        }
        *unit = kNoNumber;
        drop_flag(&for__newunit_flag);
        return kOverflow;
    }
    int32_t u = for__newunit_curr;
    if (u < kWrapBelow) u = for__newunit_curr = kFirstWide;
    for (; u >= kLowestWide; --u) {
        if (for__aio_check_unit(u) == 0) continue;
        if (unit_in_table(u)) continue;
        *unit = u;
        for__newunit_curr = u - 1;
        drop_flag(&for__newunit_flag);
        return 0;
    }
    // No number left: the OPEN fails rather than use a stale one.
    *unit = kNoNumber;
    drop_flag(&for__newunit_flag);
    return kOverflow;
}

KST_API void for__release_newunit(int32_t unit) {
    if (unit > FOR_UNIT_NEWUNIT_FIRST || unit < INT8_MIN) return;
    if (take_flag(&for__newunit_flag) != 0) return;
    if (for__newunit_mask) {
        const int n = -unit - 1;
        for__newunit_mask[n / 32] &= ~(0x80000000u >> (n % 32));
    }
    drop_flag(&for__newunit_flag);
}

}  // extern "C"
