// The library's dynamic symbol table holds exactly the names of exports.txt.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/child.h"

namespace {

// Compares the library's dynamic symbols with a text list in both directions and checks the
// soname. One side reads the list, the other parses the output of nm, and both end up as sets, so
// order and repeats do not matter. The tests need nm and objdump on the machine that runs them.
std::set<std::string> listed_names() {
    std::set<std::string> names;
    std::ifstream in(KESTRIN_EXPORT_LIST);
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find returns npos and the whole line is kept. Lines that are blank or
        // hold only a comment yield no word and add nothing.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string w;
        if (words >> w) names.insert(w);
    }
    return names;
}

std::set<std::string> dynamic_names() {
    auto r = kst::test::run_program({"nm", "-D", "--defined-only", KESTRIN_LIBRARY_PATH});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::set<std::string> names;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string addr, type, name;
        if (!(words >> addr >> type >> name)) continue;
        if (type == "A") continue;  // version nodes
        // nm appends a symbol version after '@', so "name@@V" is stored as "name"; an unversioned
        // name is kept whole.
        names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

}  // namespace

TEST(Exports, DynamicSymbolsAreExactlyTheList) {
    auto listed = listed_names();
    auto exported = dynamic_names();
    // With both sets empty, the two loops below would pass without checking anything.
    ASSERT_FALSE(listed.empty());
    for (const auto &n : exported) EXPECT_TRUE(listed.count(n)) << "exported but not listed: " << n;
    for (const auto &n : listed) EXPECT_TRUE(exported.count(n)) << "listed but not exported: " << n;
}

TEST(Exports, SonameIsVersionFive) {
    auto r = kst::test::run_program({"objdump", "-p", KESTRIN_LIBRARY_PATH});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The text includes the column padding that objdump prints, so the run of spaces is part of
    // the match.
    EXPECT_NE(r.out.find("SONAME               libkestrinmt.so.5"), std::string::npos) << r.out;
}
