// Reads the floating-point registers directly, independent of the library.
#pragma once
#include <cstdint>

namespace kst::test {

inline uint16_t x87_control() {
    uint16_t c;
    asm volatile("fnstcw %0" : "=m"(c));
    return c;
}
inline void set_x87_control(uint16_t c) { asm volatile("fldcw %0" : : "m"(c)); }
inline uint16_t x87_status() {
    uint16_t s;
    asm volatile("fnstsw %0" : "=m"(s));
    return s;
}
inline uint32_t mxcsr() {
    uint32_t m;
    asm volatile("stmxcsr %0" : "=m"(m));
    return m;
}
inline void set_mxcsr(uint32_t m) { asm volatile("ldmxcsr %0" : : "m"(m)); }
// x87 division by zero with the exception masked: raises ZE in the status word.
inline void x87_divide_by_zero() { asm volatile("fld1\n\tfldz\n\tfdivrp\n\tfstp %%st(0)" ::: "st"); }
inline bool daz_supported() {
    alignas(16) unsigned char image[512] = {};
    asm volatile("fxsave %0" : "=m"(image));
    return (image[28] & 0x40) != 0;
}

}  // namespace kst::test
