// Unformatted statements on files opened with for_open, as compiled code
// calls them: WRITE (u) / READ (u) with item lists, REC= and POS=.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "for_io.h"
#include "for_msg.h"
#include "kestrin.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"

namespace kst::test::uf {

// Control word that the wrappers below pass by default. open_file, open_recl, write_seq and
// read_seq let a caller replace it; the positioned forms add spec_list() to it, and the rest pass
// it as it stands.
inline constexpr uint64_t kCtl = CtlWord().standard().err();

using Keys = std::vector<std::pair<int, std::string>>;

// FILE= goes first and the keywords of more follow in the order given, so the caller keeps them in
// ascending code order. Codes are narrowed to one byte and have to fit in 0 to 255.
inline int open_file(int unit, const std::string &path, const Keys &more, uint64_t ctl = kCtl) {
    KeywordList k;
    k.file(path);
    for (auto &[kw, v] : more) k.text(static_cast<uint8_t>(kw), v);
    StmtBlock blk;
    return for_open(blk, unit, ctl, k.desc(), k.args());
}

inline int open_recl(int unit, const std::string &path, const Keys &more, int64_t recl, uint64_t ctl = kCtl) {
    // Keywords go in ascending code order, as compiled code lists them.
    KeywordList k;
    k.file(path);
    // RECL= is slotted in by two passes over more, lower codes before it and higher codes after
    // it. An entry with the code FOR_KW_RECL itself matches neither pass and is dropped, so the
    // length comes from recl alone.
    for (auto &[kw, v] : more)
        if (kw < FOR_KW_RECL) k.text(static_cast<uint8_t>(kw), v);
    k.integer(FOR_KW_RECL, recl);
    for (auto &[kw, v] : more)
        if (kw > FOR_KW_RECL) k.text(static_cast<uint8_t>(kw), v);
    StmtBlock blk;
    return for_open(blk, unit, ctl, k.desc(), k.args());
}

inline int close_file(int unit) {
    KeywordList k;
    StmtBlock blk;
    return for_close(blk, unit, kCtl, k.desc(), k.args());
}

inline int rewind_unit(int unit) {
    StmtBlock blk;
    return for_rewind(blk, unit, kCtl);
}

inline int write_seq(int unit, const ItemStream &s, uint64_t ctl = kCtl) {
    StmtBlock blk;
    return for_write_seq(blk, unit, ctl, s.desc(), s.args());
}
inline int read_seq(int unit, const ItemStream &s, uint64_t ctl = kCtl) {
    StmtBlock blk;
    return for_read_seq(blk, unit, ctl, s.desc(), s.args());
}
// POS= travels in a keyword list behind the item list, and spec_list() in the control word goes
// with those two extra arguments. read_pos pairs them the same way.
inline int write_pos(int unit, const ItemStream &s, int64_t pos) {
    KeywordList k;
    k.pos(pos);
    StmtBlock blk;
    return for_write_seq(blk, unit, CtlWord(kCtl).spec_list(), s.desc(), s.args(), k.desc(), k.args());
}
inline int read_pos(int unit, const ItemStream &s, int64_t pos) {
    KeywordList k;
    k.pos(pos);
    StmtBlock blk;
    return for_read_seq(blk, unit, CtlWord(kCtl).spec_list(), s.desc(), s.args(), k.desc(), k.args());
}
// REC= is a plain trailing argument here, not a keyword, so the control word stays kCtl.
inline int write_dir(int unit, const ItemStream &s, int64_t rec) {
    StmtBlock blk;
    return for_write_dir(blk, unit, kCtl, s.desc(), s.args(), rec);
}
inline int read_dir(int unit, const ItemStream &s, int64_t rec) {
    StmtBlock blk;
    return for_read_dir(blk, unit, kCtl, s.desc(), s.args(), rec);
}
inline int rewrite(int unit, const ItemStream &s) {
    StmtBlock blk;
    return for_rewrite(blk, unit, kCtl, s.desc(), s.args());
}

// Builds expected file contents byte by byte; zero bytes are kept, where a string made from a bare
// literal would end at the first one.
inline std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int c : v) s.push_back(static_cast<char>(c));
    return s;
}
// Copies the value as it lies in memory: on a little-endian host 1 gives 01 00 00 00, and be32
// swaps it to 00 00 00 01.
inline std::string le32(int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}
inline std::string be32(int32_t v) {
    const uint32_t u = __builtin_bswap32(static_cast<uint32_t>(v));
    std::string s(4, '\0');
    std::memcpy(s.data(), &u, 4);
    return s;
}
// Takes the object's own bytes, padding included, so it suits plain values; a pointer would yield
// the address, not what it points to.
template <class T>
std::string raw(const T &v) {
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

}  // namespace kst::test::uf
