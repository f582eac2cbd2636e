// The library's floating-point control word, mapped onto the x87 control
// word and MXCSR of the calling thread.
#include "core/for_fpe.h"

#include <sys/utsname.h>

#include <atomic>
#include <cstring>

#include "for_core.h"

namespace kst::fpe {
namespace {

// Library word.
constexpr uint32_t kTrapUnderflow = 0x1, kTrapOverflow = 0x2, kTrapDivide = 0x4, kTrapInvalid = 0x8,
                   kTrapInexact = 0x10;
// On input only kAbrupt chooses the flush modes: service turns denormals-are-zero on and off
// together with flush-to-zero. kDazOn is only reported back.
constexpr uint32_t kAbrupt = 0x10000, kDazOn = 0x100000;
constexpr uint32_t kFlagDivide = 0x200000, kFlagInexact = 0x400000, kFlagInvalid = 0x800000,
                   kFlagOverflow = 0x1000000, kFlagUnderflow = 0x2000000;

// x87 control word masks.
constexpr uint16_t kX87IM = 0x1, kX87ZM = 0x4, kX87OM = 0x8, kX87UM = 0x10, kX87PM = 0x20, kX87Masks = 0x3F;

// MXCSR.
constexpr uint32_t kIE = 0x1, kZE = 0x4, kOE = 0x8, kUE = 0x10, kPE = 0x20, kFlags = 0x3F;
constexpr uint32_t kDAZ = 0x40, kIM = 0x80, kZM = 0x200, kOM = 0x400, kUM = 0x800, kPM = 0x1000,
                   kMasks = 0x1F80, kFZ = 0x8000;

inline uint16_t read_x87_cw() {
    uint16_t c;
    asm volatile("fnstcw %0" : "=m"(c));
    return c;
}
inline void load_x87_cw(uint16_t c) { asm volatile("fldcw %0" : : "m"(c)); }
inline void clear_x87_flags() { asm volatile("fnclex"); }
inline uint32_t read_mxcsr() {
    uint32_t m;
    asm volatile("stmxcsr %0" : "=m"(m));
    return m;
}
inline void load_mxcsr(uint32_t m) { asm volatile("ldmxcsr %0" : : "m"(m)); }

// DAZ support is a property of the processor: ask it once.
std::atomic<int> daz_known{-1};

// The processor writes the mask of MXCSR bits it supports at byte 28 of the fxsave image. Clearing
// the image first makes a processor that stores no mask read as 0, so DAZ counts as unsupported.
// Threads that race here find the same answer, so relaxed order is enough.
bool daz_supported() {
    int k = daz_known.load(std::memory_order_relaxed);
    if (k < 0) {
        alignas(16) unsigned char image[512];
        std::memset(image, 0, sizeof image);
        asm volatile("fxsave %0" : "=m"(image));
        uint32_t mask;
        std::memcpy(&mask, image + 28, sizeof mask);
        k = (mask & kDAZ) != 0;
        daz_known.store(k, std::memory_order_relaxed);
    }
    return k != 0;
}

// Moves the caller's pointer past the digits it reads, and gives 0 without moving when there are
// none.
long leading_number(const char *&p) {
    long n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
    return n;
}

}  // namespace

// "2.6.32" gives 2 and 6 and passes, "2.4.20" fails, and "3" passes with a minor number of 0.
bool kernel_allows_x87_underflow(const char *sysname, const char *release) noexcept {
    if (std::strcmp(sysname, "Linux") != 0) return false;
    const char *p = release;
    long major = leading_number(p);
    long minor = 0;
    if (*p == '.') {
        ++p;
        minor = leading_number(p);
    }
    return major > 2 || (major == 2 && minor >= 6);
}

// Both control registers are read before they are loaded, so the result describes the state before
// the call, whatever w asks for.
uint32_t service(int set, int clear, uint32_t w, bool x87_underflow_ok) noexcept {
    // These added bits go only into the stored mask: a word of 0x4 is kept as 0x40004. No later
    // test in this function looks at them.
    if (w & kTrapDivide) w |= 0x40000;
    if (w & kTrapInvalid) w |= 0x80000;
    if (w & kTrapOverflow) w |= 0x20000;
    if (set) __atomic_store_n(&for__l_fpe_mask, w, __ATOMIC_RELAXED);

    uint16_t c = read_x87_cw();
    // Starts with every exception masked and opens only the requested ones; the precision and
    // rounding bits come from the old word. With c = 0x037F and only the divide trap requested, cw
    // becomes 0x3B and then 0x037B.
    uint16_t cw = kX87Masks;
    if ((w & kTrapUnderflow) && x87_underflow_ok) cw &= ~kX87UM;
    if (w & kTrapOverflow) cw &= ~kX87OM;
    if (w & kTrapDivide) cw &= ~kX87ZM;
    if (w & kTrapInvalid) cw &= ~kX87IM;
    if (w & kTrapInexact) cw &= ~kX87PM;
    cw |= c & ~kX87Masks;
    // Old flags must go before the new word is loaded, or a flag already raised would trap as soon
    // as its mask is opened.
    if (clear) clear_x87_flags();
    if (set) load_x87_cw(cw);

    uint32_t m = read_mxcsr();
    uint32_t nm = clear ? (m & ~kFlags) : m;
    nm |= kMasks;
    if (w & kTrapUnderflow) nm &= ~kUM;
    if (w & kTrapOverflow) nm &= ~kOM;
    if (w & kTrapDivide) nm &= ~kZM;
    if (w & kTrapInvalid) nm &= ~kIM;
    if (w & kTrapInexact) nm &= ~kPM;
    bool daz = daz_supported();
    if (w & kAbrupt) {
        // Flush-to-zero works only while underflow is masked, so the mask is put back even when
        // kTrapUnderflow was requested. The x87 unit has no such mode and keeps its underflow
        // trap.
        nm |= kFZ | kUM;
        // Loading an MXCSR bit that the processor does not support faults, hence the test.
        if (daz) nm |= kDAZ;
    } else {
        nm &= ~kFZ;
        if (daz) nm &= ~kDAZ;
    }
    if (clear) clear_x87_flags();
    if (set) {
        // Loading a flag into MXCSR does not itself trap, so the flags of a saved word can be put
        // back.
        if (w & kFlagDivide) nm |= kZE;
        if (w & kFlagInexact) nm |= kPE;
        if (w & kFlagInvalid) nm |= kIE;
        if (w & kFlagOverflow) nm |= kOE;
        if (w & kFlagUnderflow) nm |= kUE;
        load_mxcsr(nm);
    }

    uint32_t r = 0;
    // A trap counts as enabled when either unit has it unmasked. The exception flags further down
    // come from MXCSR alone.
    if (!(c & kX87UM) || !(m & kUM)) r |= kTrapUnderflow;
    if (!(c & kX87OM) || !(m & kOM)) r |= kTrapOverflow;
    if (!(c & kX87ZM) || !(m & kZM)) r |= kTrapDivide;
    if (!(c & kX87IM) || !(m & kIM)) r |= kTrapInvalid;
    if (!(c & kX87PM) || !(m & kPM)) r |= kTrapInexact;
    if (m & kFZ) r |= kAbrupt;
    if (m & kDAZ) r |= kDazOn;
    if (m & kZE) r |= kFlagDivide;
    if (m & kPE) r |= kFlagInexact;
    if (m & kIE) r |= kFlagInvalid;
    if (m & kOE) r |= kFlagOverflow;
    if (m & kUE) r |= kFlagUnderflow;
    return r;
}

}  // namespace kst::fpe

extern "C" {

// Holds the last word requested, not the hardware state, and is shared by the process while the
// control registers belong to each thread. The underflow trap handler and the exit report read it.
KST_API uint32_t for__l_fpe_mask = 0;

// A null word acts as 0, which with set nonzero masks all traps and turns flushing off. If uname
// fails, x87 underflow stays masked.
KST_API uint32_t for_fpe_service(int set, int clear, uint32_t *word) {
    utsname u;
    bool ok = uname(&u) == 0 && kst::fpe::kernel_allows_x87_underflow(u.sysname, u.release);
    return kst::fpe::service(set, clear, word ? *word : 0, ok);
}

KST_API uint32_t for_get_fpe_(void) {
    uint32_t w = 0;
    return for_fpe_service(0, 0, &w);
}

// Returns the previous word, which a caller can pass back later to restore the earlier settings.
KST_API uint32_t for_set_fpe_(uint32_t *word) { return for_fpe_service(1, 1, word); }

}  // extern "C"
