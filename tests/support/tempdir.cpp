/*
 * Makes a uniquely named directory under TMPDIR, or under /tmp when that is unset or empty, and
 * deletes the whole tree in the destructor. The file helpers join a name to that directory and
 * work in binary mode, so bytes are compared as written.
 */
#include "support/tempdir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kst::test {

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kestrin-test-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a directory after its contents, so remove() finds it empty.
    nftw(
        path_.c_str(),
        [](const char *p, const struct stat *, int, struct FTW *) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TempDir::read(const std::string &name) const { return read_file(file(name)); }

void TempDir::write(const std::string &name, const std::string &bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool TempDir::exists(const std::string &name) const {
    struct stat st;
    return ::stat(file(name).c_str(), &st) == 0;
}

}  // namespace kst::test
