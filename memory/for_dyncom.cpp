// Dynamic COMMON: blocks created on first use and shared by name, with an
// allocation hook the program may replace.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "for_core.h"
#include "memory/memory_internal.h"

// Gives each named block one address that all procedures asking for that name share. f90_dyncom()
// takes a request listing blocks, looks up each name in a hash table under a spin lock, allocates
// those not yet there, and stores the address in the word the entry names. Allocation tries the
// routine installed by for__set_ftn_alloc(), then _FTN_ALLOC if the program defines it (being
// weak, its address is null otherwise), then the default. A size conflict or failed allocation
// prints a report and ends the program.
extern "C" int _FTN_ALLOC(void **address, int64_t *size, const char *name) __attribute__((weak));

namespace {

// Must stay a power of two, because bucket() masks with kBuckets - 1.
constexpr int kBuckets = 128;
constexpr uint64_t kFillOption = 0x1;
constexpr unsigned char kFillByte = 0x81;
constexpr size_t kNameRoom = 256;

struct Node {
    Node *next;
    // Not copied, so the string must stay in place and unchanged as long as lookups can reach the
    // node.
    const char *name;   // the caller's string
    int64_t size;
    void *block;
};
static_assert(sizeof(Node) == 32);

struct Entry {
    const char *name;
    void **word;
    int64_t size;
};

// Laid over the raw pointer f90_dyncom() receives, with count entries directly after the header,
// so field order and sizes are part of the interface.
struct Request {
    int64_t count;
    const char *procedure;
    uint64_t options;
    Entry entry[];
};

Node *hash_table[kBuckets];
for_ftn_alloc_fn *the_ftn_alloc_routine = nullptr;
int32_t protect_dyncom = 0;

// Taken by an atomic exchange in every reentrancy mode (see for_allocate.cpp).
void lock() {
    while (for__acquire_semaphore_threaded(&protect_dyncom) != 0) {
    }
}
// The release store makes the new nodes and links visible to the next thread that takes the lock.
void unlock() { __atomic_store_n(&protect_dyncom, 0, __ATOMIC_RELEASE); }

// Adds the length and the first and last characters: "abc" gives 3 + 97 + 99 = 199, masked to 71.
// An empty name lands in bucket 0, and the mask keeps negative characters in range too.
unsigned bucket(const char *name) {
    const size_t n = std::strlen(name);
    const int64_t first = static_cast<signed char>(name[0]);
    const int64_t last = n ? static_cast<signed char>(name[n - 1]) : first;
    return static_cast<unsigned>((static_cast<int64_t>(n) + first + last) & (kBuckets - 1));
}

int default_ftn_alloc(void **address, int64_t *size) {
    // A block of size 0 still gets an address of its own.
    int rc = for__get_vm(*size > 0 ? *size : 1, 0, address);
    if (rc != 0 || !*address) {
        *address = nullptr;
        *size = 0;
        return rc ? rc : FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    }
    return 0;
}

int do_ftn_alloc(void **address, int64_t *size, const char *name) {
    // Loaded once, so the routine tested is the routine called even if another thread replaces it
    // meanwhile.
    for_ftn_alloc_fn *hook = __atomic_load_n(&the_ftn_alloc_routine, __ATOMIC_ACQUIRE);
    if (hook) return hook(address, size, name);
    if (_FTN_ALLOC) return _FTN_ALLOC(address, size, name);
    return default_ftn_alloc(address, size);
}

std::string msg(int number) { return for__get_msg(number, 0); }

std::string dec(int64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "%" PRId64, v);
    return b;
}

[[noreturn]] void report_and_end(const std::string &lines) {
    // The lock is released before reporting, since a handler that came back into f90_dyncom()
    // would otherwise spin on it forever.
    unlock();
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
    for__issue_diagnostic(FOR_MSG_ARRAY_NOT_ALLOCATED, 0);
    // A handler that returns from a severe error cannot continue here.
    std::fflush(nullptr);
    // _exit() does not flush stdio, hence the flush of all streams just before.
    _exit(FOR_MSG_ARRAY_NOT_ALLOCATED);
}

std::string header(int what) {
    std::string kav = msg(FOR_MSG_KAVRUN_450), w = msg(what);
    return "\n" + std::string(for__get_msg(FOR_MSG_ALLOCATE_DYNAMIC_COMMON_ERROR, 2, kav.c_str(), w.c_str())) + "\n";
}

[[noreturn]] void inconsistent(const Entry &e, const Node *node, const char *procedure) {
    std::string out = header(FOR_MSG_INCONSISTENT_COMMON_SIZE);
    out += for__get_msg(FOR_MSG_THE_CURRENT_SIZE_OF_DYNAMIC_COMMON_IS, 2, e.name, dec(node->size).c_str());
    out += "\n";
    out += for__get_msg(FOR_MSG_THE_DECLARED_SIZE_IN_PROCEDURE_IS_BYTES, 2, procedure, dec(e.size).c_str());
    out += "\n";
    report_and_end(out);
}

[[noreturn]] void allocation_failure(const Entry &e, const char *procedure) {
    std::string out = header(FOR_MSG_ALLOCATION_FAILURE);
    out += for__get_msg(FOR_MSG_THE_ALLOCATION_OF_DYNAMIC_COMMON_OF_SIZE, 3, e.name, dec(e.size).c_str(), procedure);
    out += "\n";
    report_and_end(out);
}

}  // namespace

extern "C" {

KST_API void f90_dyncom(const void *request) {
    auto *r = static_cast<const Request *>(request);
    const char *procedure = r->procedure ? r->procedure : "";
    lock();
    for (int64_t i = 0; i < r->count; ++i) {
        const Entry &e = r->entry[i];
        const char *name = e.name ? e.name : "";
        // link follows the chain to its null end, so a new node is appended there.
        Node **link = &hash_table[bucket(name)];
        Node *node = *link;
        for (; node; link = &node->next, node = node->next)
            if (std::strcmp(node->name, name) == 0) break;
        if (node) {
            // The block cannot grow once its address is handed out, so only an equal or smaller
            // size may join. The stored size is the rounded one: a block first requested with 10
            // bytes normally holds 16, so 16 still fits and 17 does not.
            if (node->size < e.size) inconsistent(e, node, procedure);
            *e.word = node->block;
            continue;
        }
        // The upper limit keeps the + 7 of the rounding from overflowing.
        if (e.size < 0 || e.size > INT64_MAX - 7) allocation_failure(e, procedure);
        int64_t size = (e.size + 7) & ~int64_t{7};
        // The allocation routine sees at most 255 characters of the name, while the table keeps
        // and compares the full one.
        char buffer[kNameRoom];
        std::strncpy(buffer, name, kNameRoom - 1);
        buffer[kNameRoom - 1] = 0;
        void *block = nullptr;
        do_ftn_alloc(&block, &size, buffer);
        // Success is judged by the block and the size, which the routine may have changed, not by
        // its return code.
        if (!block || size < e.size) allocation_failure(e, procedure);
        void *n = nullptr;
        if (for__get_vm(sizeof(Node), 0, &n) != 0 || !n) allocation_failure(e, procedure);
        node = static_cast<Node *>(n);
        *node = Node{nullptr, name, size, block};
        *link = node;
        // Happens only when a block is created, so data already shared is never overwritten by the
        // fill.
        if (r->options & kFillOption) std::memset(block, kFillByte, static_cast<size_t>(size));
        *e.word = block;
    }
    unlock();
}

KST_API for_ftn_alloc_fn *for__set_ftn_alloc(for_ftn_alloc_fn *routine) {
    // Returns the routine that was installed before; passing null brings back the fallbacks.
    return __atomic_exchange_n(&the_ftn_alloc_routine, routine, __ATOMIC_ACQ_REL);
}

}  // extern "C"
