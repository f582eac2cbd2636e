// include/kestrin.h declares exactly the names of exports.txt, compiles as C
// and as C++, and each declared name binds to the library's symbol.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kestrin.h"

// Parses the public headers as text, compares the names they declare with the export list, and
// checks the address each name binds to. The headers are joined into one string, which a small
// parser strips and cuts into statements; it knows only a few declaration forms, and the last test
// pins them down. The binding test compares a table built here as C++, a table with C linkage and
// dlsym, and relies on both tables following the order of exported_names.inc.
extern "C" const void *const kst_public_addresses_c[];
extern "C" const unsigned kst_public_address_count_c;

namespace {

// Pairs the spelling of a name with its address: KST_EXPORTED(f) becomes {"f", (const void *)&f}.
// A name that no header declares already stops the build here.
#define KST_EXPORTED(name) {#name, (const void *)&name},
const std::vector<std::pair<const char *, const void *>> kAddresses = {
#include "exported_names.inc"
};
#undef KST_EXPORTED

// A file that cannot be opened gives an empty string rather than an error, so callers have to
// notice the missing content themselves.
std::string read_file(const char *path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> listed_names() {
    std::set<std::string> names;
    std::istringstream in(read_file(KESTRIN_EXPORT_LIST));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string w;
        if (words >> w) names.insert(w);
    }
    return names;
}

// kestrin.h and the subsystem headers it includes ("kestrin_<area>.h"), which
// declare the exported names of their subsystems.
std::string public_header_text() {
    const std::string dir = KESTRIN_SOURCE_DIR "/include/";
    std::string text = read_file((dir + "kestrin.h").c_str());
    std::istringstream lines(text);
    std::string line, all = text;
    // The loop reads the text of kestrin.h alone while the result grows in a separate string, so
    // includes inside the subsystem headers are not followed.
    while (std::getline(lines, line)) {
        const std::string tag = "#include \"kestrin_";
        size_t at = line.find(tag);
        if (at == std::string::npos) continue;
        // The opening part, #include, a space and a quote, is 10 characters long, so at + 10 is
        // the first letter of the file name and the search finds the closing quote.
        size_t end = line.find('"', at + 10);
        std::string name = line.substr(at + 10, end - at - 10);
        if (name == "kestrin_export.h") continue;
        all += "\n" + read_file((dir + name).c_str());
    }
    return all;
}

// The cast matters because isalnum is undefined for negative values, which a plain char above 127
// can have.
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifier that ends just before position end (skipping blanks).
std::string ident_before(const std::string &s, size_t end) {
    while (end > 0 && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
    size_t start = end;
    while (start > 0 && ident_char(s[start - 1])) --start;
    // Empty when no identifier ends there; declared_names then reports the statement as unparsed.
    return s.substr(start, end - start);
}

std::string ident_after(const std::string &s, size_t at) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    size_t end = at;
    while (end < s.size() && ident_char(s[end])) ++end;
    return s.substr(at, end - at);
}

// Names the header declares, in the style it keeps: one declaration per
// statement; "extern" objects (a function pointer as "(*name)"), functions
// named just before their parameter list; typedefs and structures skipped.
// A name declared twice is reported in duplicates.
std::multiset<std::string> declared_names(const std::string &header) {
    std::string text, line;
    std::istringstream lines(header);
    while (std::getline(lines, line)) {
        size_t first = line.find_first_not_of(" \t");
        // Directives are dropped while line ends still mark them. They have no semicolon, so later
        // they would run into the next declaration.
        if (first == std::string::npos || line[first] != '#') text += line + '\n';
    }
    std::string code;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            size_t e = text.find("*/", i + 2);
            // Comments go before the split into statements, since a ';' or '(' inside one would
            // cut a statement or misplace a name. An unclosed comment swallows the rest of the
            // text.
            i = e == std::string::npos ? text.size() : e + 2;
        } else if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) i = text.size();
        } else {
            code += text[i++];
        }
    }
    for (const char *macro : {"KST_EXTERN_C_BEGIN", "KST_EXTERN_C_END"}) {
        // These macros carry no semicolon. Left in place, KST_EXTERN_C_BEGIN would become the
        // first word of the next declaration and hide its "extern".
        for (size_t p; (p = code.find(macro)) != std::string::npos;) code.erase(p, std::string(macro).size());
    }
    for (size_t p; (p = code.find("__attribute__")) != std::string::npos;) {
        size_t q = code.find('(', p);
        int depth = 0;
        size_t e = q;
        for (; e < code.size(); ++e) {
            if (code[e] == '(') ++depth;
            if (code[e] == ')' && --depth == 0) break;
        }
        // Erases up to the matching parenthesis: in __attribute__((noreturn)) the depth goes 1, 2,
        // 1, 0 and the loop stops at the last one. Otherwise an attribute in front of a function
        // name would supply the first '(' of the statement.
        code.erase(p, e + 1 - p);
    }
    std::multiset<std::string> names;
    std::string stmt;
    int braces = 0;
    for (char c : code) {
        if (c == '{') ++braces;
        if (c == '}') --braces;
        // Only a semicolon outside braces ends a statement, so a structure stays in one piece
        // together with its members.
        if (c != ';' || braces != 0) {
            stmt += c;
            continue;
        }
        std::istringstream words(stmt);
        std::string first;
        words >> first;
        if (first == "KST_API" || first == "__extension__") words >> first;
        // Type definitions and "struct x;" forward declarations declare no symbol.
        const bool no_symbol = first.empty() || first == "typedef" || first == "enum" ||
                               (first == "struct" && stmt.find('(') == std::string::npos);
        // "struct lub;" is dropped, but a struct statement with a parenthesis is kept, because it
        // is a function returning a structure or a pointer to one.
        if (no_symbol) {
            stmt.clear();
            continue;
        }
        std::string name;
        if (first == "extern") {
            // The pointer form is tried first: "int (*hook)(int)" gives hook. Otherwise the name
            // ends at '[' or at the end of the statement, so "table[]" gives table.
            size_t fp = stmt.find("(*");
            if (fp != std::string::npos) {
                name = ident_after(stmt, fp + 2);
            } else {
                size_t end = stmt.find('[');
                name = ident_before(stmt, end == std::string::npos ? stmt.size() : end);
            }
        } else {
            // The first parenthesis opens the parameter list, so function pointers among the
            // parameters come later and cannot be taken for the name.
            size_t paren = stmt.find('(');
            if (paren != std::string::npos) name = ident_before(stmt, paren);
        }
        // A statement without a recognisable name is recorded with its text, so it fails the
        // comparison with the list visibly instead of vanishing.
        names.insert(name.empty() ? "<unparsed: " + stmt + ">" : name);
        stmt.clear();
    }
    return names;
}

}  // namespace

TEST(PublicHeader, DeclaresExactlyTheExportList) {
    const auto listed = listed_names();
    const auto declared = declared_names(public_header_text());
    ASSERT_FALSE(listed.empty());
    // A count of 0 means the declaration is missing, and 2 or more that it is repeated; a plain
    // set would hide the second case.
    for (const auto &n : listed) EXPECT_EQ(declared.count(n), 1u) << "exported, declared this often: " << n;
    for (const auto &n : declared) EXPECT_TRUE(listed.count(n)) << "declared but not exported: " << n;
}

TEST(PublicHeader, EveryNameBindsToTheLibrarySymbolFromCAndCxx) {
    // Both sizes are asserted first because the loop uses one index for both tables.
    ASSERT_EQ(kAddresses.size(), listed_names().size());
    ASSERT_EQ(kst_public_address_count_c, kAddresses.size());
    for (size_t i = 0; i < kAddresses.size(); ++i) {
        const auto &[name, address] = kAddresses[i];
        EXPECT_NE(address, nullptr) << name;
        EXPECT_EQ(kst_public_addresses_c[i], address) << name;
        // Looks the symbol up by its spelling at run time, which ties the string in the table to
        // the address the linker chose.
        EXPECT_EQ(dlsym(RTLD_DEFAULT, name), address) << name;
    }
}

TEST(PublicHeader, ParserSeesEachDeclarationForm) {
    const auto names = declared_names(R"(
        #pragma once
        /* a comment; with ( and ; */
        struct lub;
        typedef struct s { int a; int (*f)(int); } s;
        typedef int (*handler)(int *, int);
        KST_EXTERN_C_BEGIN
        extern KST_API int32_t plain_object;
        extern KST_API const s table[];
        extern KST_API int (*hook)(int);
        KST_API void takes_callback(int32_t block[2], void (*function)(void));
        KST_API void ends(int *status) __attribute__((noreturn));
        KST_API struct lub *returns_struct(const char *text,
                                           ...);
        KST_EXTERN_C_END
    )");
    EXPECT_EQ(names, (std::multiset<std::string>{"plain_object", "table", "hook", "takes_callback", "ends",
                                                 "returns_struct"}));
}
