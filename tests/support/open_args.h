// An OPEN argument block as the connection procedure receives it, with the
// texts it points to kept alive by the builder.
//
//   OpenArgs a;
//   a.file("x.dat").set(&open_arg_block::status, FOR_STATUS_NEW);
//   for__open_proc(a.get(), &unit);
#pragma once
#include <cstdint>
#include <string>

#include "for_io.h"

namespace kst::test {

class OpenArgs {
public:
    OpenArgs() : blk_{} {}
    OpenArgs(const OpenArgs &) = delete;
    OpenArgs &operator=(const OpenArgs &) = delete;

    // FILE= and the default-file text, blanks and all.
    OpenArgs &file(std::string v) {
        file_ = std::move(v);
        blk_.file = file_.c_str();
        blk_.file_len = static_cast<int64_t>(file_.size());
        return *this;
    }
    OpenArgs &default_file(std::string v) {
        default_file_ = std::move(v);
        blk_.default_file = default_file_.c_str();
        blk_.default_file_len = static_cast<int64_t>(default_file_.size());
        return *this;
    }
    // Any code, flag or number field.
    OpenArgs &set(int64_t open_arg_block::*field, int64_t value) {
        blk_.*field = value;
        return *this;
    }
    OpenArgs &descriptor(int fd) {
        blk_.fd_given = 1;
        blk_.fd = fd;
        return *this;
    }
    open_arg_block *get() { return &blk_; }

private:
    open_arg_block blk_;
    std::string file_;
    std::string default_file_;
};

}  // namespace kst::test
