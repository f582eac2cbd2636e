// The per-file table: one entry per file that units are connected to, shared
// by the units on the same file (their pending record among others).
#include <signal.h>

#include <bit>
#include <cstring>

#include "core/for_vm.h"
#include "for_file_info.h"
#include "for_units.h"
#include "units/for_lub_table.h"

extern "C" {

KST_API file_info_bucket for__file_info_hash_table[FOR_FILE_INFO_BUCKETS];

}  // extern "C"

namespace kst::units {

int write_pending(lub *p, int keep_mark) {
    const file_info_entry *e = p->lub_a_file_info;
    const file_pending_write write = e ? static_cast<file_pending_write>(e->lf_pending_write) : nullptr;
    return write ? write(p, keep_mark) : 0;
}

namespace {

constexpr int kFileBuckets = FOR_FILE_INFO_BUCKETS;
constexpr size_t kImageKeySize = 22;

uint64_t load_le(const char *s, size_t n) {
    uint64_t v = 0;
    if (n >= 8) {
        static_assert(std::endian::native == std::endian::little);
        std::memcpy(&v, s, 8);
        return v;
    }
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    return v;
}

// Entries of files no unit is connected to any more, for the next OPEN; an
// entry and its name take one block of a size that goes in steps.
// Every unit on the file reads its entry at each record: an entry keeps a
// cache line of its own, apart from blocks written meanwhile.
kst::vm::SparePool spare_entries{false, true};

int64_t entry_block_size(size_t name_len) {
    return static_cast<int64_t>((sizeof(file_info_entry) + name_len + 1 + 63) & ~size_t{63});
}

int lock_file_bucket(file_info_bucket &fb) {
    if (for__resource_acquire(&fb.lock) != 0) return kContention;
    if (re::asynchronous(cur_mode())) for__disable_asynch_deliv_private(&fb.saved_mask);
    return 0;
}
void unlock_file_bucket(file_info_bucket &fb) {
    const bool restore = re::asynchronous(cur_mode());
    sigset_t saved;
    if (restore) saved = fb.saved_mask;
    for__resource_release(&fb.lock);
    if (restore) for__enable_asynch_deliv_private(saved);
}

bool is_std_descriptor(int fd) { return fd == 0 || fd == 1 || fd == 2; }

}  // namespace
}  // namespace kst::units

using namespace kst::units;

extern "C" {

// Bucket of a file key; reads no byte outside the key.
uint32_t file_info_bucket_of(const char *s) {
    size_t n = std::strlen(s);
    if (n > 16) {
        size_t drop = n - 16 < 8 ? n - 16 : 8;
        s += drop;
        n -= drop;
    }
    uint64_t w;
    if (n <= 8) {
        w = load_le(s, n);
    } else {
        w = load_le(s, 8) ^ load_le(s + n - 8, 8);
    }
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(w) ^ static_cast<uint32_t>(w >> 32));
    const int32_t r = h % kFileBuckets;
    return static_cast<uint32_t>(r < 0 ? -r : r);
}

KST_API int for__add_to_lf_table(lub *u) {
    const char *name = u->lub_a_filename ? u->lub_a_filename : "";
    char image_key[kImageKeySize];
    const char *key = name;
    const bool images = for__this_image_number_or_zero() > 0;
    if (images && std::strlen(name) < kImageKeySize && is_std_descriptor(u->lub_l_fd)) {
        std::strncpy(image_key, name, kImageKeySize);
        const size_t len = static_cast<size_t>(u->lub_w_filename_len);
        const size_t prefix = len < 6 ? len : 6;
        const bool proc = std::strncmp(name, "/proc/", prefix) == 0;
        if (!(u->lub_l_fd == 0 && !proc) && u->lub_w_filename_len >= 2 && len - 2 < kImageKeySize)
            image_key[len - 2] = '\0';
        key = image_key;
    }
    const uint32_t bucket = file_info_bucket_of(key);
    file_info_bucket &fb = for__file_info_hash_table[bucket];
    int rc = lock_file_bucket(fb);
    if (rc != 0) return rc;
    auto *head = static_cast<file_info_entry *>(fb.head);
    file_info_entry *before = nullptr, *e = head;
    while (e && std::strcmp(key, e->lf_name) > 0) {
        before = e;
        e = e->lf_next;
    }
    if (e == nullptr || std::strcmp(key, e->lf_name) != 0) {
        // The name lives right after the entry: one block, freed as one.
        const size_t len = std::strlen(key) + 1;
        void *p = nullptr;
        if ((rc = spare_entries.get(entry_block_size(len - 1), &p)) != 0 || p == nullptr) {
            unlock_file_bucket(fb);
            return rc != 0 ? rc : kNoMemory;
        }
        auto *n = static_cast<file_info_entry *>(p);
        std::memset(n, 0, sizeof(file_info_entry));
        n->lf_name = reinterpret_cast<char *>(n + 1);
        std::memcpy(n->lf_name, key, len);
        n->lf_bucket = bucket;
        n->lf_next = e;
        n->lf_prev = before;
        if (e) e->lf_prev = n;
        if (before)
            before->lf_next = n;
        else
            fb.head = n;
        e = n;
    }
    ++e->lf_refcount;
    u->lub_a_file_info = e;
    unlock_file_bucket(fb);
    return 0;
}

KST_API int for__rm_from_lf_table(lub *u) {
    file_info_entry *e = u->lub_a_file_info;
    if (e == nullptr) return 0;
    file_info_bucket &fb = for__file_info_hash_table[e->lf_bucket % FOR_FILE_INFO_BUCKETS];
    if (lock_file_bucket(fb) != 0) return 0;
    if (e->lf_refcount > 0) --e->lf_refcount;
    if (e->lf_refcount > 0) {
        unlock_file_bucket(fb);
        return 0;
    }
    if (e->lf_next) e->lf_next->lf_prev = e->lf_prev;
    if (e->lf_prev)
        e->lf_prev->lf_next = e->lf_next;
    else
        fb.head = e->lf_next;
    u->lub_a_file_info = nullptr;
    unlock_file_bucket(fb);
    spare_entries.put(e, entry_block_size(std::strlen(e->lf_name)));
    return 0;
}

}  // extern "C"
