// A unit block filled by hand, as a connection would leave it, to drive
// the record layer on one file descriptor; and the record placement that
// the transfer statements do before they end a record.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "for_file_info.h"
#include "lub.h"
#include "../../records/for_records.h"

namespace kst::test {

struct RecordUnit {
    lub b{};
    file_info_entry entry{};

    RecordUnit(int fd, uint8_t rectype, int64_t recl, int64_t buffer_size, bool formatted) {
        b.lub_l_fd = fd;
        b.lub_q_unit = 10;
        b.lub_b_rectype = rectype;
        b.lub_q_recl = recl;
        b.lub_b_carriage = LUB_CC_NONE;
        b.lub_b_flags_form = formatted ? LUB_FORM_FORMATTED : LUB_FORM_UNFORMATTED;
        b.lub_b_flags_access = LUB_ACC_SEQUENTIAL;
        b.lub_b_flags_open = LUB_OPEN_CONNECTED;
        b.lub_q_org_code = formatted ? LUB_ORGCODE_FMT_SEQ : LUB_ORGCODE_UNF_SEQ;
        b.lub_q_subrec_room = -1;
        b.lub_a_filename = const_cast<char *>("records.test");
        b.lub_w_filename_len = 12;
        if (fd >= 0 && ::lseek(fd, 0, SEEK_CUR) >= 0) b.lub_b_flags_return |= LUB_RET_POSITIONABLE;
        b.lub_b_flags_return |= LUB_RET_ERR;
        void *mem = nullptr;
        if (posix_memalign(&mem, 4096, static_cast<size_t>(buffer_size + LUB_GUARD_SIZE)) != 0) std::abort();
        b.lub_a_buffer = static_cast<char *>(mem);
        b.lub_q_buffer_size = buffer_size;
        kst::lub_put_guard(&b);
        b.lub_a_rec_start = b.lub_a_buffer;
        b.lub_a_data_end = b.lub_a_buffer + recl;
    }
    ~RecordUnit() { std::free(b.lub_a_buffer); }
    RecordUnit(const RecordUnit &) = delete;
    RecordUnit &operator=(const RecordUnit &) = delete;

    void use_entry() { b.lub_a_file_info = &entry; }

    char *record_origin() { return b.lub_a_pending_end ? b.lub_a_pending_end : b.lub_a_buffer; }

    // Places the text of a formatted record where the writers put it.
    void place_formatted(const std::string &text) {
        char *s = record_origin();
        if (b.lub_b_rectype == LUB_RECTYPE_VARIABLE || b.lub_b_rectype == LUB_RECTYPE_VARIABLE4) s += 4;
        if (b.lub_b_carriage == LUB_CC_FORTRAN) s += 5;
        std::memcpy(s, text.data(), text.size());
        b.lub_a_rec_base = s;
        b.lub_a_rec_start = s + text.size();
        b.lub_a_fmt_fill = nullptr;
    }
    int put_formatted(const std::string &text) {
        place_formatted(text);
        return for__put_sf(&b);
    }
    // The data of an unformatted record after the room for its length word.
    int put_unformatted(const std::string &data) {
        char *s = record_origin();
        if (b.lub_b_rectype == LUB_RECTYPE_VARIABLE || b.lub_b_rectype == LUB_RECTYPE_VARIABLE4) s += 4;
        if (b.lub_b_rectype == LUB_RECTYPE_SEGMENTED) s += 2;
        std::memcpy(s, data.data(), data.size());
        b.lub_a_rec_start = s + data.size();
        return for__put_su(&b);
    }
    std::string current() const {
        return std::string(b.lub_a_rec_start, static_cast<size_t>(b.lub_a_data_end - b.lub_a_rec_start));
    }
    // Next record through for__get_s; rc receives the result.
    std::string get(int *rc) {
        *rc = for__get_s(&b, nullptr, nullptr);
        if (*rc != 0) return std::string();
        std::string r = current();
        b.lub_a_rec_start = b.lub_a_data_end;  // consumed, as the readers do
        return r;
    }
};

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

inline int open_rw(const std::string &path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644); }
inline int open_ro(const std::string &path) { return ::open(path.c_str(), O_RDONLY); }

}  // namespace kst::test
