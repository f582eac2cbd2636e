// Keyword lists: the 4-byte entries {item type, argument form, keyword code,
// unused} and their 8-byte value words, as compiled code passes them to OPEN,
// CLOSE and INQUIRE and, after the fixed arguments, to the other statements
// (their variable specifier list).  The list is ended by desc()/args(); the
// entries go in the order they are added, so out-of-order and malformed lists
// can be built as well.
//
//   KeywordList k;
//   k.file("data.txt").status("replace").recl(80).iomsg(msg, sizeof msg);
//   for_open(blk, 10, ctl, k.desc(), k.args());
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "for_io.h"
#include "for_items.h"

namespace kst::test {

class KeywordList {
public:
    KeywordList();
    // Entries point into the list's own texts: copying would leave them behind.
    KeywordList(const KeywordList &) = delete;
    KeywordList &operator=(const KeywordList &) = delete;
    KeywordList(KeywordList &&) = default;

    // A character value {length, address}; the text is kept by the list.
    KeywordList &text(uint8_t keyword, std::string_view value);
    // A character variable of the program (IOMSG=, INQUIRE answers).
    KeywordList &chars(uint8_t keyword, char *buf, int64_t len);
    // An integer value inline (form 1); narrower types are sign-extended.
    KeywordList &integer(uint8_t keyword, int64_t value, uint8_t type = IO_TYPE_INT4);
    // The address of a program variable (form 3) of the given type.
    KeywordList &var(uint8_t keyword, uint8_t type, void *addr);
    // A keyword without value (READONLY, SHARED, NOSHARED): an inline 1.
    KeywordList &flag(uint8_t keyword) { return integer(keyword, 1); }
    // A NUL-terminated text passed as a non-character item (form 3).
    KeywordList &c_string(uint8_t keyword, const char *text);
    // Anything, byte for byte.
    KeywordList &raw(uint8_t type, uint8_t form, uint8_t keyword,
                     std::initializer_list<uint64_t> words = {});

    // Specifiers of every statement.
    KeywordList &iomsg(char *buf, int64_t len) { return chars(FOR_KW_IOMSG, buf, len); }
    KeywordList &pos(int64_t p) { return integer(FOR_KW_POS, p, IO_TYPE_INT8); }
    KeywordList &blank(std::string_view v) { return text(FOR_KW_BLANK, v); }
    KeywordList &decimal(std::string_view v) { return text(FOR_KW_DECIMAL, v); }
    KeywordList &delim(std::string_view v) { return text(FOR_KW_DELIM, v); }
    KeywordList &pad(std::string_view v) { return text(FOR_KW_PAD, v); }
    KeywordList &round(std::string_view v) { return text(FOR_KW_ROUND, v); }
    KeywordList &sign(std::string_view v) { return text(FOR_KW_SIGN, v); }
    // OPEN and CLOSE.
    KeywordList &file(std::string_view v) { return text(FOR_KW_FILE, v); }
    KeywordList &access(std::string_view v) { return text(FOR_KW_ACCESS, v); }
    KeywordList &form(std::string_view v) { return text(FOR_KW_FORM, v); }
    KeywordList &status(std::string_view v) { return text(FOR_KW_STATUS, v); }
    KeywordList &action(std::string_view v) { return text(FOR_KW_ACTION, v); }
    KeywordList &position(std::string_view v) { return text(FOR_KW_POSITION, v); }
    KeywordList &recordtype(std::string_view v) { return text(FOR_KW_RECORDTYPE, v); }
    KeywordList &carriagecontrol(std::string_view v) { return text(FOR_KW_CARRIAGECONTROL, v); }
    KeywordList &convert(std::string_view v) { return text(FOR_KW_CONVERT, v); }
    KeywordList &dispose(std::string_view v) { return text(FOR_KW_DISPOSE, v); }
    KeywordList &recl(int64_t n) { return integer(FOR_KW_RECL, n); }
    KeywordList &recl_bytes(int64_t n) { return integer(FOR_KW_RECL_BYTES, n); }
    KeywordList &name(std::string_view v) { return text(FOR_KW_NAME, v); }
    KeywordList &default_file(std::string_view v) { return text(FOR_KW_DEFAULTFILE, v); }
    KeywordList &organization(std::string_view v) { return text(FOR_KW_ORGANIZATION, v); }
    KeywordList &share(std::string_view v) { return text(FOR_KW_SHARE, v); }
    KeywordList &mode(std::string_view v) { return text(FOR_KW_MODE, v); }
    KeywordList &buffered(std::string_view v) { return text(FOR_KW_BUFFERED, v); }
    KeywordList &asynchronous(std::string_view v) { return text(FOR_KW_ASYNCHRONOUS, v); }
    KeywordList &encoding(std::string_view v) { return text(FOR_KW_ENCODING, v); }
    KeywordList &maxrec(int64_t n) { return integer(FOR_KW_MAXREC, n); }
    KeywordList &blocksize(int64_t n) { return integer(FOR_KW_BLOCKSIZE, n); }
    KeywordList &buffercount(int64_t n) { return integer(FOR_KW_BUFFERCOUNT, n); }
    KeywordList &readonly() { return flag(FOR_KW_READONLY); }
    KeywordList &shared() { return flag(FOR_KW_SHARED); }
    KeywordList &noshared() { return flag(FOR_KW_NOSHARED); }
    KeywordList &associatevariable(int32_t *v) { return var(FOR_KW_ASSOCIATEVARIABLE, IO_TYPE_INT4, v); }
    // The user-open routine, passed by address.
    KeywordList &useropen(const void *proc) {
        return raw(IO_TYPE_INT8, IO_FORM_ADDR, FOR_KW_USEROPEN, {reinterpret_cast<uint64_t>(proc)});
    }
    KeywordList &newunit(int32_t *unit) { return var(FOR_KW_NEWUNIT, IO_TYPE_INT4, unit); }

    // Ends the list (type-1 entry) and gives the cursors.
    const uint8_t *desc();
    const uint64_t *args();
    size_t entries() const { return desc_.size() / 4; }

private:
    void put(uint8_t type, uint8_t form, uint8_t keyword, std::initializer_list<uint64_t> words);
    void finish();

    std::vector<uint8_t> desc_;
    std::vector<uint64_t> args_;
    std::deque<std::string> texts_;
    bool finished_ = false;
};

// A statement's variable specifier list is a keyword list.
using SpecList = KeywordList;

}  // namespace kst::test
