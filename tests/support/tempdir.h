// A temporary directory removed with its contents at the end of its scope,
// and a fixture that gives each test one.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace kst::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Whole contents of a file in the directory ("" when absent).
    std::string read(const std::string &name) const;
    void write(const std::string &name, const std::string &bytes) const;
    bool exists(const std::string &name) const;

private:
    std::string path_;
};

class TempDirTest : public ::testing::Test {
protected:
    TempDir dir;
};

// Reads a whole file by path ("" when it cannot be read).
std::string read_file(const std::string &path);

}  // namespace kst::test
