// Default connection of a unit at its first use.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "for_core.h"
#include "units/for_lub_mgt.h"

namespace {

constexpr int kInternalCheck = 8;

// Descriptor of the standard stream a preconnected unit writes or reads.
int standard_descriptor(int64_t unit) {
    switch (unit) {
        case 0: return 2;
        case 5: case -4: case -3: return 0;
        case 6: case -2: case -1: return 1;
        default: return -1;
    }
}

// The terminal's name, or the process-file name of a redirected stream.
int stream_name(int fd, char *out, size_t room) {
    if (ttyname_r(fd, out, room) == 0) return static_cast<int>(std::strlen(out));
    return std::snprintf(out, room, "/proc/%d/fd/%d", static_cast<int>(getpid()), fd);
}

int connect_standard_stream(lub *b, int fd) {
    char name[4096];
    int n = stream_name(fd, name, sizeof name);
    if (n < 0 || n >= static_cast<int>(sizeof name)) n = 0, name[0] = '\0';
    void *copy = nullptr;
    if (int rc = for__get_vm(n + 1, 0, &copy)) return rc;
    std::memcpy(copy, name, n + 1);

    // Formatted sequential, list carriage control, default record length.
    constexpr int64_t kRecl = 133 + 1;
    constexpr int64_t kBufferSize = 131072;
    void *buffer = nullptr;
    if (int rc = for__get_vm(kBufferSize + LUB_GUARD_SIZE, 0, &buffer)) {
        for__free_vm(copy);
        return rc;
    }
    b->lub_a_filename = static_cast<char *>(copy);
    b->lub_w_filename_len = static_cast<int16_t>(n);
    b->lub_l_fd = fd;
    b->lub_b_rectype = LUB_RECTYPE_STREAM_LF;
    b->lub_b_carriage = LUB_CC_LIST;
    b->lub_b_organization = LUB_ORG_SEQUENTIAL;
    b->lub_q_org_code = LUB_ORGCODE_TERMINAL;
    b->lub_q_recl_spec = 132;
    b->lub_q_recl = kRecl;
    b->lub_b_rec_overhead = 1;
    b->lub_q_lis_width = 80;
    b->lub_q_recnum = 1;
    b->lub_b_flags_form |= LUB_FORM_FORMATTED;
    b->lub_b_flags_access |= LUB_ACC_SEQUENTIAL | LUB_ACC_UNBOUNDED;
    b->lub_b_flags_iostat |= LUB_IOS_UNBUFFERED;
    b->lub_q_buffer_size = kBufferSize;
    b->lub_a_buffer = static_cast<char *>(buffer);
    kst::lub_put_guard(b);
    b->lub_a_rec_start = b->lub_a_buffer;
    b->lub_a_high_water = b->lub_a_buffer;
    b->lub_a_data_end = b->lub_a_buffer + kRecl;
    b->lub_b_flags_open |= LUB_OPEN_CONNECTED;
    __atomic_store_n(&for__l_exit_hand_decl, 1, __ATOMIC_RELAXED);
    return 0;
}

}  // namespace

extern "C" KST_API int for__open_default(lub *b, int access, int operation, int form) {
    if (b->lub_b_flags_open & LUB_OPEN_CONNECTED) return 0;
    uint8_t kind = kst::lub_preconn_kind(b);
    // INQUIRE only lets the environment name a preconnected unit.
    if (kind == LUB_PRECONN_ENV && access == -1) return 0;
    int fd = kind != LUB_PRECONN_NONE ? standard_descriptor(b->lub_q_unit) : -1;
    // Connections by file name come with the full connection procedure.
    if (fd < 0) return kInternalCheck;
    return connect_standard_stream(b, fd);
}
