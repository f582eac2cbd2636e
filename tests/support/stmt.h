// A statement control block and a control word, as compiled code passes them.
#pragma once
#include <cstdint>
#include <cstring>

#include "for_io.h"
#include "kestrin_abi.h"

namespace kst::test {

// Format text as compiled code passes it, made from a C string.
struct Fmt : fmt_text_desc {
    explicit Fmt(const char *t) : fmt_text_desc{static_cast<int64_t>(std::strlen(t)), t} {}
};

// io_stmt_block with word 0 set to a marker, so a test can see that the
// library left the compiled code's word alone.
class StmtBlock {
public:
    static constexpr uint64_t kCallerWord = 0xC0DE'5EED'C0DE'5EEDull;

    StmtBlock() { blk_.io_q_caller = kCallerWord; }
    explicit StmtBlock(uint64_t *vfe_frame) : StmtBlock() { blk_.io_a_vfe_frame = vfe_frame; }

    io_stmt_block *get() { return &blk_; }
    operator io_stmt_block *() { return &blk_; }
    struct lub *unit() const { return blk_.io_a_lub; }
    bool caller_word_intact() const { return blk_.io_q_caller == kCallerWord; }

private:
    io_stmt_block blk_{};
};

// io_ctl_word.  Setting any bit above 31 also sets bit 31 (as compiled code
// does); without_high_valid() takes it away again for the case where the
// high half must be ignored.
class CtlWord {
public:
    constexpr CtlWord() = default;
    constexpr explicit CtlWord(uint64_t bits) : v_(bits) {}
    constexpr operator uint64_t() const { return v_; }
    constexpr uint64_t value() const { return v_; }

    constexpr CtlWord &bit(int n) {
        v_ |= uint64_t{1} << n;
        if (n > 31) v_ |= IO_CTL_HIGH_VALID;
        return *this;
    }
    constexpr CtlWord &clear(int n) { v_ &= ~(uint64_t{1} << n); return *this; }
    constexpr CtlWord &without_high_valid() { return clear(31); }

    // Statement specifiers.
    constexpr CtlWord &err() { return bit(0); }             // ERR= or IOSTAT=
    constexpr CtlWord &end() { return bit(1); }             // END=
    constexpr CtlWord &eor() { return bit(21); }            // EOR=
    constexpr CtlWord &iostat() { return err().bit(47); }   // IOSTAT= (returns errors too)
    constexpr CtlWord &advance() { return bit(19); }
    constexpr CtlWord &size() { return bit(20); }
    constexpr CtlWord &spec_list() { return bit(36); }
    constexpr CtlWord &fmt_text() { return bit(3); }
    constexpr CtlWord &delete_current() { return bit(4); }
    constexpr CtlWord &close_report() { return bit(43); }
    // Namelist.
    constexpr CtlWord &nml_spelled() { return bit(5); }
    constexpr CtlWord &nml_query(bool names_only) { bit(17); return names_only ? bit(6) : clear(6); }
    // Options of the compiled program.
    constexpr CtlWord &compat() { return bit(7); }
    constexpr CtlWord &convert(uint8_t column) {
        v_ = (v_ & ~IO_CTL_CONVERT_MASK) | (uint64_t{column} << IO_CTL_CONVERT_SHIFT);
        return *this;
    }
    constexpr CtlWord &big_endian() { return bit(16); }
    constexpr CtlWord &standard() { return bit(18); }
    constexpr CtlWord &coerce_types() { return bit(24); }
    constexpr CtlWord &return_cvt_err() { return bit(25); }
    constexpr CtlWord &no_char_blank() { return bit(26); }
    constexpr CtlWord &compat2() { return bit(27); }
    constexpr CtlWord &cmdline_names() { return bit(28); }
    constexpr CtlWord &msf_widths() { return bit(29); }
    constexpr CtlWord &logical_one() { return bit(30); }
    constexpr CtlWord &buffered_default() { return bit(33); }
    constexpr CtlWord &strict_typing() { return bit(37); }
    constexpr CtlWord &one_blank() { return bit(39); }
    constexpr CtlWord &buffer_stdout() { return bit(41); }
    constexpr CtlWord &no_wrap_margin() { return bit(42); }
    constexpr CtlWord &udio_check() { return bit(45); }
    constexpr CtlWord &blank_ends_word() { return bit(46); }

private:
    uint64_t v_ = 0;
};

}  // namespace kst::test
