/*
 * Appends four descriptor bytes per keyword entry, and its value words if any, to two vectors in
 * step. Asking for either cursor writes the end entry and locks the list, so all entries must be
 * added first.
 */
#include "support/keywords.h"

#include <stdexcept>

namespace kst::test {

KeywordList::KeywordList() {
    desc_.reserve(64);
    args_.reserve(64);
}

void KeywordList::put(uint8_t type, uint8_t form, uint8_t keyword,
                      std::initializer_list<uint64_t> words) {
    if (finished_) throw std::logic_error("KeywordList: entry added after the list was ended");
    desc_.insert(desc_.end(), {type, form, keyword, 0});
    args_.insert(args_.end(), words);
}

KeywordList &KeywordList::raw(uint8_t type, uint8_t form, uint8_t keyword,
                              std::initializer_list<uint64_t> words) {
    put(type, form, keyword, words);
    return *this;
}

KeywordList &KeywordList::text(uint8_t keyword, std::string_view value) {
    // A deque keeps its elements in place as it grows, so the address stored in the entry stays
    // valid when later texts are added, even for short strings held inside the string object.
    const std::string &kept = texts_.emplace_back(value);
    put(IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, keyword,
        {static_cast<uint64_t>(kept.size()), reinterpret_cast<uint64_t>(kept.data())});
    return *this;
}

KeywordList &KeywordList::chars(uint8_t keyword, char *buf, int64_t len) {
    put(IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, keyword,
        {static_cast<uint64_t>(len), reinterpret_cast<uint64_t>(buf)});
    return *this;
}

KeywordList &KeywordList::integer(uint8_t keyword, int64_t value, uint8_t type) {
    put(type, IO_FORM_VALUE, keyword, {static_cast<uint64_t>(value)});
    return *this;
}

KeywordList &KeywordList::var(uint8_t keyword, uint8_t type, void *addr) {
    put(type, IO_FORM_ADDR, keyword, {reinterpret_cast<uint64_t>(addr)});
    return *this;
}

KeywordList &KeywordList::c_string(uint8_t keyword, const char *text) {
    // No length is passed, so the reader depends on the terminator that c_str() supplies.
    const std::string &kept = texts_.emplace_back(text);
    put(IO_TYPE_INT1, IO_FORM_ADDR, keyword, {reinterpret_cast<uint64_t>(kept.c_str())});
    return *this;
}

void KeywordList::finish() {
    // desc() and args() both come here, in either order; only the first call adds the end entry,
    // which has no argument word.
    if (finished_) return;
    desc_.insert(desc_.end(), {IO_TYPE_END, 0, 0, 0});
    finished_ = true;
}

const uint8_t *KeywordList::desc() {
    finish();
    return desc_.data();
}

const uint64_t *KeywordList::args() {
    finish();
    return args_.data();
}

}  // namespace kst::test
