// The close procedure shared by CLOSE, the exit handler and asynchronous I/O.
#include <unistd.h>

#include <cerrno>

#include "for_core.h"
#include "for_file_info.h"
#include "units/for_lub_mgt.h"

extern "C" {

// Stands in for the file name after a close.
char for__default_name_str[] = "\"Unknown\"";

KST_API int for__close_proc(void *args, lub *b) {
    constexpr int kCloseError = 28;
    int result = 0;
    int fd = b->lub_l_fd;
    if (fd > 2 && close(fd) != 0) {
        b->lub_q_errno = errno;
        result = kCloseError;
    }
    if (b->lub_b_flags_form & LUB_FORM_FORMATTED) {
        if (b->lub_a_file_info) {
            b->lub_a_file_info->lf_b_pending = 0;
            b->lub_a_file_info->lf_b_child_io = 0;
        }
        for__rm_from_lf_table(b);
    }
    // Scratch files and DISPOSE='DELETE' files go with their connection.
    if ((b->lub_b_flags_form & (LUB_FORM_SCRATCH | LUB_FORM_DELETE)) && b->lub_w_filename_len > 0 &&
        unlink(b->lub_a_filename) != 0) {
        b->lub_q_errno = errno;
        result = kCloseError;
    }
    if (b->lub_w_filename_len > 0) {
        for__free_vm(b->lub_a_filename);
        b->lub_a_filename = for__default_name_str;
        b->lub_w_filename_len = 0;
    }
    for__free_vm(b->lub_a_buffer);
    b->lub_a_buffer = nullptr;
    if (b->lub_a_fmt_isb) {
        if (b->lub_w_child_depth == 0) for__free_vm(b->lub_a_fmt_isb);
        if (b->lub_a_ldir_isb == b->lub_a_fmt_isb) b->lub_a_ldir_isb = nullptr;
        b->lub_a_fmt_isb = nullptr;
    }
    if (b->lub_b_flags_convert & LUB_CVT_DISPOSE) {
        // The caller disposes of the block right after.
        b->lub_b_flags_open &= static_cast<uint8_t>(~LUB_OPEN_CONNECTED);
    } else {
        kst::units::reset_block(b);
    }
    return result;
}

}  // extern "C"
