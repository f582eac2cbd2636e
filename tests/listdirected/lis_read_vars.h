// Variables of a READ statement's I/O list, described by a short text, with
// the item stream that names them and their values printed back.
//
//   "i r8 z c5 l ai3 | i"  INTEGER(4), REAL(8), COMPLEX(8) with REAL(8) parts,
//   CHARACTER(5), LOGICAL(4), an array of three INTEGER(4) (one item), and a
//   second per-item call.  Also i1 i2 i8 r4 z4 c0.  Every variable starts
//   as -99 (numbers), '#' (characters) or 7 (logical), so what a READ left
//   alone shows.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "for_items.h"
#include "support/items.h"

namespace kst::test {

// The constructor parses the text into vars_, allocates data_ once the total size is known,
// presets the variables and then builds the item stream over them. The stream holds pointers into
// data_, so data_ must not change size afterwards.
class ReadVars {
public:
    explicit ReadVars(const std::string &spec) {
        std::istringstream in(spec);
        std::string tok;
        while (in >> tok) {
            if (tok == "|") {
                // A bar is kept as an entry with count 0, so loops over elements pass it by and it
                // just marks where a call ends.
                vars_.push_back({'|', 0, 0, 0});
                continue;
            }
            Var v{};
            if (tok[0] == 'a') {
                // The last character is the element count, a single digit, and what lies between
                // is the element's own description: "ai3" is three of "i", "ac53" three of "c5".
                v.count = tok.back() - '0';
                tok = tok.substr(1, tok.size() - 2);
            } else {
                v.count = 1;
            }
            v.kind = tok[0];
            // Zero stands for no digits given. The switch turns it into the default size, except
            // for c, where c0 really is a zero-length variable.
            v.size = tok.size() > 1 ? std::stoi(tok.substr(1)) : 0;
            switch (v.kind) {
            case 'i': if (!v.size) v.size = 4; break;
            case 'r': if (!v.size) v.size = 8; break;
            // The number after z is the size of one part, so z4 takes 8 bytes and plain z takes
            // 16.
            case 'z': v.size = v.size ? 2 * v.size : 16; break;
            case 'l': v.size = 4; break;
            default: break;  // c: the length
            }
            v.offset = bytes_;
            // 16 spare bytes follow each variable, and a zero-length one still gets a byte of its
            // own. For "i c0 r8" the offsets are 0, 20 and 37, so variables may be unaligned and
            // are accessed with memcpy.
            bytes_ += (v.size ? v.size : 1) * v.count + 16;
            vars_.push_back(v);
        }
        data_.assign(bytes_, 0);
        for (const Var &v : vars_)
            for (int k = 0; k < v.count; ++k) preset(v, at(v, k));
        for (const Var &v : vars_) {
            if (v.kind == '|') {
                items_.end_call();
                continue;
            }
            char *p = data_.data() + v.offset;
            const uint8_t t = type(v);
            if (v.count > 1) {
                // An array is a single item. For characters the stream also needs the element
                // length, as the total alone would not show where one element ends.
                if (v.kind == 'c') items_.contig_elem(t, int64_t(v.size) * v.count, p, v.size);
                else items_.contig(t, int64_t(v.size) * v.count, p);
            } else if (v.kind == 'c') {
                items_.chars(p, v.size);
            } else {
                items_.addr(t, p);
            }
        }
        items_.end();
    }

    // A copy's item stream would still point into the first object's data_, so copying is ruled
    // out.
    ReadVars(const ReadVars &) = delete;
    ReadVars &operator=(const ReadVars &) = delete;

    ItemStream &items() { return items_; }

    // Can be called after each READ: it prints the present contents in list order, array elements
    // one by one, with a blank between values.
    std::string text() const {
        std::string out;
        for (const Var &v : vars_) {
            if (v.kind == '|') continue;
            for (int k = 0; k < v.count; ++k) {
                if (!out.empty()) out += ' ';
                out += show(v, at(v, k));
            }
        }
        return out;
    }

private:
    struct Var {
        char kind;
        int size;
        int count;
        size_t offset;
    };

    char *at(const Var &v, int k) { return data_.data() + v.offset + size_t(v.size) * k; }
    const char *at(const Var &v, int k) const { return data_.data() + v.offset + size_t(v.size) * k; }

    static uint8_t type(const Var &v) {
        switch (v.kind) {
        case 'i': return v.size == 1 ? IO_TYPE_INT1 : v.size == 2 ? IO_TYPE_INT2 : v.size == 8 ? IO_TYPE_INT8 : IO_TYPE_INT4;
        case 'r': return v.size == 4 ? IO_TYPE_REAL4 : IO_TYPE_REAL8;
        case 'z': return v.size == 8 ? IO_TYPE_COMPLEX8B : IO_TYPE_COMPLEX16B;
        case 'l': return IO_TYPE_LOGICAL4;
        default: return IO_TYPE_CHARACTER;
        }
    }

    static void preset(const Var &v, char *p) {
        switch (v.kind) {
        // Copying the first v.size bytes of a 64-bit -99 gives -99 in any of the four sizes, as
        // the low bytes come first on a little-endian machine.
        case 'i': { int64_t x = -99; std::memcpy(p, &x, size_t(v.size)); break; }
        case 'r': case 'z':
            for (int h = 0; h < (v.kind == 'z' ? 2 : 1); ++h) {
                // For z the size covers both parts, so half of it decides between float and
                // double.
                if ((v.kind == 'z' ? v.size / 2 : v.size) == 4) { float x = -99; std::memcpy(p + 4 * h, &x, 4); }
                else { double x = -99; std::memcpy(p + 8 * h, &x, 8); }
            }
            break;
        case 'l': { int32_t x = 7; std::memcpy(p, &x, 4); break; }
        default: std::memset(p, '#', size_t(v.size)); break;
        }
    }

    // 9 digits identify a float and 17 a double, so two different values cannot print alike. A
    // REAL(4) of 0.1 shows as 0.100000001, while 2.5 stays 2.5.
    static std::string real(const char *p, int size) {
        char buf[64];
        if (size == 4) { float x; std::memcpy(&x, p, 4); std::snprintf(buf, sizeof buf, "%.9g", double(x)); }
        else { double x; std::memcpy(&x, p, 8); std::snprintf(buf, sizeof buf, "%.17g", x); }
        return buf;
    }

    static std::string show(const Var &v, const char *p) {
        switch (v.kind) {
        case 'i': {
            int64_t x = 0;
            // Going through the signed type of the right size extends the sign, so a one-byte 0x9D
            // prints as -99 and not 157.
            if (v.size == 1) x = int8_t(*p);
            else if (v.size == 2) { int16_t y; std::memcpy(&y, p, 2); x = y; }
            else if (v.size == 4) { int32_t y; std::memcpy(&y, p, 4); x = y; }
            else std::memcpy(&x, p, 8);
            return std::to_string(x);
        }
        case 'r': return real(p, v.size);
        case 'z': return "(" + real(p, v.size / 2) + "," + real(p + v.size / 2, v.size / 2) + ")";
        case 'l': {
            int32_t x;
            std::memcpy(&x, p, 4);
            // 7 is the preset, so it means the READ left the variable alone. A pattern other than
            // 0 or -1 prints as a number and cannot pass for T or F.
            return x == 7 ? "7" : x == 0 ? "F" : x == -1 ? "T" : std::to_string(x);
        }
        default: return "'" + std::string(p, size_t(v.size)) + "'";
        }
    }

    std::vector<Var> vars_;
    size_t bytes_ = 0;
    std::vector<char> data_;
    ItemStream items_;
};

}  // namespace kst::test
