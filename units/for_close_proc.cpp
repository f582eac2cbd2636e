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
    constexpr int kWriteError = 38;
    int result = 0;
    const bool connected = (b->lub_b_flags_open & LUB_OPEN_CONNECTED) != 0;
    file_info_entry *fi = b->lub_a_file_info;
    // A line left owed by FORTRAN carriage control ends with the file.
    if (connected && b->lub_b_carriage == LUB_CC_FORTRAN && fi && (fi->lf_b_lf_owed || fi->lf_b_prompt)) {
        if (kst::units::write_output(b, "\n", 1) == -1) {
            b->lub_q_errno = errno;
            result = kCloseError;
        }
        fi->lf_b_lf_owed = 0;
        fi->lf_b_prompt = 0;
    }
    int fd = b->lub_l_fd;
    // Kept records and an open non-advancing record reach the file before
    // the descriptor goes; a failing write-out is reported, not dropped.
    const bool write_out = connected && b->lub_a_buffer &&
                           (fd > 2 || (fd == STDOUT_FILENO && (b->lub_b_flags_buf & LUB_BUF_BUFFERED)));
    if (write_out && kst::units::write_output(b, nullptr, 0) == -1 && result == 0) {
        b->lub_q_errno = errno;
        result = kWriteError;
    }
    if (fd > 2 && close(fd) != 0) {
        b->lub_q_errno = errno;
        if (result == 0) result = kCloseError;
    } else if (connected && fd == STDIN_FILENO && b->lub_q_rec_len > 0 &&
               lseek(fd, -b->lub_q_rec_len, SEEK_CUR) != -1) {
        // Unread read-ahead goes back, so the next reader of standard input sees it.
        b->lub_q_rec_len = 0;
    }
    if (b->lub_b_flags_form & LUB_FORM_FORMATTED) {
        if (fi) {
            fi->lf_b_pending = 0;
            fi->lf_b_child_io = 0;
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
