// IEEE exception flags, halting modes, and the status and modes images of
// the calling thread, with the save and restore around procedures that use
// the IEEE modules.
#include <sys/utsname.h>

#include <atomic>
#include <cstdio>

#include "core/for_fpe.h"
#include "math/ieee_core.h"

namespace kst::ieee {
namespace {

constexpr uint32_t kTrapBits = 0x1F;         // trap enables of the library word
constexpr uint32_t kWordFlags = 0x3E00000;   // flags the library word carries
constexpr uint16_t kX87Flags = 0x3F;
constexpr const char *kDumpVariable = "IEEE_DUMP_FP_STATUS";

// Image layouts, fixed between compiler and library.
struct StatusImage {
    uint16_t x87_status, x87_control;
    uint32_t mxcsr, fpe;
};
static_assert(sizeof(StatusImage) == 12);
constexpr size_t kModesControl = 0, kModesMxcsr = 2, kModesFpe = 6, kModesSize = 10;

struct X87Env {
    uint16_t control, r0, status, r1;
    uint32_t rest[5];
};
static_assert(sizeof(X87Env) == 28);

inline uint16_t x87_status() {
    uint16_t s;
    asm volatile("fnstsw %0" : "=m"(s));
    return s;
}
inline uint16_t x87_control() {
    uint16_t c;
    asm volatile("fnstcw %0" : "=m"(c));
    return c;
}
inline void load_x87(uint16_t control, uint16_t status) {
    X87Env env;
    asm volatile("fnstenv %0" : "=m"(env));
    env.control = control;
    env.status = status;
    asm volatile("fnclex\n\tfldenv %0" : : "m"(env));
}

int fe_bit(int32_t code) {
    switch (code) {
        case kUnderflow: return FE_UNDERFLOW;
        case kOverflow: return FE_OVERFLOW;
        case kDivide: return FE_DIVBYZERO;
        case kInvalid: return FE_INVALID;
        case kInexact: return FE_INEXACT;
        default: return 0;
    }
}

// The kernel's answer on x87 underflow traps does not change while the
// process runs: ask it once.
std::atomic<int> x87_underflow_known{-1};
bool x87_underflow_ok() {
    int k = x87_underflow_known.load(std::memory_order_relaxed);
    if (k < 0) {
        utsname u;
        k = uname(&u) == 0 && fpe::kernel_allows_x87_underflow(u.sysname, u.release);
        x87_underflow_known.store(k, std::memory_order_relaxed);
    }
    return k != 0;
}

StatusImage read_status() { return {x87_status(), x87_control(), read_mxcsr(), fpe_word()}; }

}  // namespace

// The read side of the service never loads the x87 control word, so the
// kernel question does not arise.
uint32_t fpe_word() { return fpe::service(0, 0, 0, true); }
void fpe_apply(uint32_t word) { fpe::service(1, 0, word, x87_underflow_ok()); }

void get_flag(const int32_t *code, int32_t *out) {
    const int b = fe_bit(*code);
    *out = b != 0 && fetestexcept(b) != 0 ? kTrue : kFalse;
}

void set_flag(const int32_t *code, const int32_t *value) {
    const int b = fe_bit(*code);
    if (b == 0) return;
    if (*value & 1) raise_quietly(b);
    else feclearexcept(b);
}

void get_halting(const int32_t *code, int32_t *out) {
    *out = (fpe_word() & static_cast<uint32_t>(*code) & kTrapBits) ? kTrue : kFalse;
}

void set_halting(const int32_t *code, const int32_t *value) {
    const uint32_t mask = static_cast<uint32_t>(*code) & kTrapBits;
    uint32_t w = fpe_word();
    w = (*value & 1) ? (w | mask) : (w & ~mask);
    fpe_apply(w);
}

void get_status(void *image) {
    const StatusImage s = read_status();
    std::memcpy(image, &s, sizeof s);
}

void set_status(const void *image) {
    StatusImage s;
    std::memcpy(&s, image, sizeof s);
    load_x87(s.x87_control, s.x87_status);
    load_mxcsr(s.mxcsr);
    fpe_apply(s.fpe);
}

void store_env(void *image) {
    const StatusImage s = read_status();
    std::memcpy(image, &s, sizeof s);
    asm volatile("fnclex");
    load_mxcsr(s.mxcsr & ~static_cast<uint32_t>(kAllFlags));
    if (for_check_env_name(kDumpVariable)) dump(image, "PROLOGUE");
}

void restore_env(const void *image) {
    if (for_check_env_name(kDumpVariable)) dump(image, "EPILOGUE");
    StatusImage s;
    std::memcpy(&s, image, sizeof s);
    const uint16_t raised = x87_status() & kX87Flags;
    // x87 flags raised inside are kept; those whose trap the caller has
    // enabled move to the MXCSR, where a set flag cannot trap later.
    const uint16_t masked = s.x87_control & kX87Flags;
    load_mxcsr(s.mxcsr | (read_mxcsr() & kAllFlags) | (raised & ~masked));
    load_x87(s.x87_control, s.x87_status | (raised & masked));
    fpe_apply(s.fpe);
}

void get_modes(void *image) {
    unsigned char *p = static_cast<unsigned char *>(image);
    const uint16_t c = x87_control();
    const uint32_t m = read_mxcsr(), w = fpe_word();
    std::memcpy(p + kModesControl, &c, sizeof c);
    std::memcpy(p + kModesMxcsr, &m, sizeof m);
    std::memcpy(p + kModesFpe, &w, sizeof w);
    static_assert(kModesFpe + sizeof w == kModesSize);
}

// The modes come back; the exception flags stay as they are now.
void set_modes(const void *image) {
    const unsigned char *p = static_cast<const unsigned char *>(image);
    uint16_t c;
    uint32_t m, w;
    std::memcpy(&c, p + kModesControl, sizeof c);
    std::memcpy(&m, p + kModesMxcsr, sizeof m);
    std::memcpy(&w, p + kModesFpe, sizeof w);
    asm volatile("fldcw %0" : : "m"(c));
    load_mxcsr((m & ~static_cast<uint32_t>(kAllFlags)) | (read_mxcsr() & kAllFlags));
    fpe_apply(w & ~kWordFlags);
}

void dump(const void *image, const char *label) {
    StatusImage s;
    std::memcpy(&s, image, sizeof s);
    std::printf("---%s---\n", label ? label : "");
    std::printf("Fortran f-p control word = %x\n", s.fpe);
    std::printf("MXCSR register           = %x\n", s.mxcsr);
    std::printf("FPU control word         = %x\n", s.x87_control);
    std::printf("FPU status word          = %x\n", s.x87_status);
    std::fflush(stdout);
}

}  // namespace kst::ieee
