// The close procedure shared by CLOSE, re-OPEN, the exit handler and
// asynchronous I/O: what the record layer still owes the file, the locks,
// the descriptor, the disposition, and the block's own memory.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/for_hooks.h"
#include "for_connect.h"
#include "for_core.h"
#include "for_file_info.h"
#include "for_msg.h"
#include "units/for_lub_mgt.h"
#include "records/for_io_return.h"
#include "records/for_statements.h"
#include "records/for_file.h"
#include "units/for_state_hold.h"

namespace {

using namespace kst;

constexpr int kCloseError = FOR_MSG_CLOSE_ERROR;
constexpr int kWriteError = FOR_MSG_ERROR_DURING_WRITE;
constexpr int kInconsistent = FOR_MSG_INCONSISTENT_OPEN_CLOSE_PARAMETERS;
constexpr int kInvalid = FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;

constexpr uint8_t kCloseTimeBits = LUB_FORM_DELETE | LUB_FORM_PRINT | LUB_FORM_SUBMIT;

// The disposition a CLOSE asks for, checked against the connection; 0 or 46/48.
int apply_disposition(lub *b, int64_t code) {
    if (code == 0) return 0;
    b->lub_b_flags_form &= static_cast<uint8_t>(~kCloseTimeBits);
    if (code < 0 || code > FOR_DISPOSE_SUBMIT_DELETE) return kInvalid;
    const bool scratch = lub_test(b, lub_v_scratch);
    const bool readonly = lub_test(b, lub_v_fell_readonly);
    switch (code) {
    case FOR_DISPOSE_KEEP:
        if (scratch) return kInconsistent;
        break;
    case FOR_DISPOSE_DELETE:
        if (readonly) return kInconsistent;
        lub_set(b, lub_v_delete_at_close);
        break;
    case FOR_DISPOSE_PRINT:
    case FOR_DISPOSE_SUBMIT:
        if (scratch) return kInconsistent;
        lub_set(b, code == FOR_DISPOSE_PRINT ? lub_v_print_at_close : lub_v_submit_at_close);
        break;
    default:  // PRINT/DELETE, SUBMIT/DELETE
        if (scratch || readonly) return kInconsistent;
        lub_set(b, lub_v_delete_at_close);
        lub_set(b, code == FOR_DISPOSE_PRINT_DELETE ? lub_v_print_at_close : lub_v_submit_at_close);
        break;
    }
    return 0;
}

// The PRINT and SUBMIT jobs run without a shell: the command is spawned
// with the file name as an argument of its own, a relative name behind
// "./" so that it can be neither an option nor a command looked up in
// PATH.  A job that removes its file, or changes its mode, first takes the
// file under a private name (a rename, or a second link) and works on that
// name alone: a file made under the old name right after the CLOSE is
// never touched by it.

std::atomic<uint32_t> job_names{0};

// Takes the file at path under a fresh name beside it; 0, or errno.
int take_private(const char *path, char *priv, size_t room, bool move) {
    const size_t n = std::strlen(path);
    if (n + 1 > room) return ENAMETOOLONG;
    std::memcpy(priv, path, n);
    for (int tries = 0; tries < 64; ++tries) {
        std::snprintf(priv + n, room - n, ".%ld.%u", static_cast<long>(::getpid()),
                      job_names.fetch_add(1, std::memory_order_relaxed));
        const int r = move ? ::renameat2(AT_FDCWD, path, AT_FDCWD, priv, RENAME_NOREPLACE) : ::link(path, priv);
        if (r == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Builds and starts the PRINT or SUBMIT job in the background; 0 or the
// memory failure.
int start_job(lub *b) {
    const bool submit = lub_test(b, lub_v_submit_at_close);
    const bool remove = lub_test(b, lub_v_delete_at_close);
    const char *name = b->lub_a_filename;
    if (!name || !*name) return 0;
    const size_t n = std::strlen(name);
    const size_t path_room = n + 3, priv_room = n + 3 + 48;
    void *mem = nullptr;
    if (int rc = for__get_vm(static_cast<int64_t>(path_room + priv_room), 0, &mem)) return rc;
    char *path = static_cast<char *>(mem);
    char *priv = path + path_room;
    std::snprintf(path, path_room, "%s%s", name[0] == '/' ? "" : "./", name);
    // The job removes the file itself when asked to.
    if (remove) lub_clear(b, lub_v_delete_at_close);

    const char *run = path;
    bool owned = false;
    if (remove || submit) {
        int err = take_private(path, priv, priv_room, remove);
        if (err != 0 && remove && (err == EINVAL || err == ENOSYS)) {
            // No RENAME_NOREPLACE here: a second link, then the name goes.
            err = take_private(path, priv, priv_room, false);
            if (err == 0) ::unlink(path);
        }
        if (err == 0) {
            run = priv;
            owned = true;
        }
    }
    mode_t mode = 0;
    if (submit) {
        struct stat st;
        if (::stat(run, &st) == 0) {
            mode = st.st_mode & 07777;
            // Executable for whoever may read it.
            ::chmod(run, mode | ((mode & 0444) >> 2));
        }
    }
    char lpr[] = "lpr";
    char sh[] = "sh";
    char *const print_argv[] = {lpr, const_cast<char *>(run), nullptr};
    char *const submit_argv[] = {const_cast<char *>(run), nullptr};
    char *const script_argv[] = {sh, const_cast<char *>(run), nullptr};

    // The job outlives the statement (and the program): a helper process,
    // parted from the program by a second fork, waits for the command and
    // then tidies up.
    const pid_t helper = ::fork();
    if (helper == 0) {
        if (::fork() != 0) ::_exit(0);
        pid_t job = 0;
        int rc = submit ? ::posix_spawn(&job, run, nullptr, nullptr, submit_argv, environ)
                        : ::posix_spawnp(&job, lpr, nullptr, nullptr, print_argv, environ);
        // A command file without an interpreter line is a shell script.
        if (submit && rc == ENOEXEC) rc = ::posix_spawn(&job, "/bin/sh", nullptr, nullptr, script_argv, environ);
        if (rc == 0) {
            int status = 0;
            while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (remove) {
            ::unlink(run);
        } else if (submit) {
            ::chmod(run, mode);
            if (owned) ::unlink(run);
        }
        ::_exit(0);
    }
    if (helper > 0) {
        int status = 0;
        while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        // No job: the file is left as it was.
        if (submit) ::chmod(run, mode);
        if (owned && remove) ::rename(priv, path);
        else if (owned) ::unlink(priv);
    }
    for__free_vm(mem);
    return 0;
}

int release_share_lock(lub *b) {
    if (!lub_test(b, lub_v_share_lock)) return 0;
    struct flock lk {};
    if (lub_test(b, lub_v_share_read))
        lk.l_len = 1;
    else if (lub_test(b, lub_v_share_write))
        lk.l_len = 4;
    else
        return kInvalid;
    lk.l_type = F_UNLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = 1;
    lk.l_pid = getpid();
    if (fcntl(b->lub_l_fd, F_SETLK, &lk) != 0) {
        b->lub_q_errno = errno;
        return kCloseError;
    }
    return 0;
}

}  // namespace

extern "C" {

// Stands in for the file name after a close.
char for__default_name_str[] = "\"Unknown\"";

}  // extern "C"

namespace kst::units {

void release_name(lub *b) {
    if (b->lub_w_filename_len <= 0) return;
    name_blocks.put(b->lub_a_filename, name_block_size(static_cast<size_t>(b->lub_w_filename_len)));
    b->lub_a_filename = for__default_name_str;
    b->lub_w_filename_len = 0;
}

// keep_on_failure: a failure before the descriptor goes (a refused
// disposition, a write-out that did not reach the file) leaves the unit
// connected with its data, for the CLOSE statement to report; the other
// callers end the connection all the same.
int close_unit(const close_arg_block *args, lub *b, bool keep_on_failure) {
    const bool connected = lub_test(b, lub_v_opened);
    if (int rc = apply_disposition(b, args ? args->dispose : 0)) return rc;
    int result = 0;
    auto fail = [&](int rc) {
        if (rc != 0) result = rc;
    };

    file_info_entry *fi = b->lub_a_file_info;
    // A line left owed by FORTRAN carriage control ends with the file.
    if (connected && b->lub_b_carriage == LUB_CC_FORTRAN && fi && (fi->lf_b_lf_owed || fi->lf_b_prompt)) {
        if (for__write_output(b, "\n", 1) == -1) {
            b->lub_q_errno = errno;
            if (keep_on_failure) return kCloseError;
            fail(kCloseError);
        }
        fi->lf_b_lf_owed = 0;
        fi->lf_b_prompt = 0;
    }
    // A byte-blocked file that was written ends with its end-of-file mark.
    if (connected && lub_test(b, lub_v_unf_rec_pending)) {
        if (int rc = for__finish_ufseq_write(b)) {
            if (keep_on_failure) return rc;
            fail(rc);
        }
        lub_clear(b, lub_v_unf_rec_pending);
    }
    const int fd = b->lub_l_fd;
    // Kept records and an open non-advancing record reach the file before
    // the descriptor goes; a failing write-out is reported, not dropped.
    const bool write_out = connected && b->lub_a_buffer &&
                           (fd > STDERR_FILENO || (fd == STDOUT_FILENO && lub_test(b, lub_v_buffered)));
    if (write_out && for__write_output(b, nullptr, 0) == -1) {
        b->lub_q_errno = errno;
        if (keep_on_failure) return kWriteError;
        fail(kWriteError);
    }

    if (lub_test(b, lub_v_formatted)) {
        if (fi) {
            fi->lf_b_pending = 0;
            fi->lf_b_child_io = 0;
        }
        fail(for__rm_from_lf_table(b));
    }
    if (connected) fail(release_share_lock(b));

    if (fd > STDERR_FILENO) {
        if (::close(fd) != 0) {
            b->lub_q_errno = errno;
            fail(kCloseError);
        }
        b->lub_l_fd = -1;
    } else if (connected && fd == STDIN_FILENO && b->lub_q_rec_len > 0 &&
               kst::file::seek(fd, -b->lub_q_rec_len, SEEK_CUR) != -1) {
        // Unread read-ahead goes back, so the next reader of standard input sees it.
        b->lub_q_rec_len = 0;
    }

    if (connected && (lub_test(b, lub_v_submit_at_close) || lub_test(b, lub_v_print_at_close)) &&
        b->lub_w_filename_len > 0) {
        fail(start_job(b));
    }
    // Scratch files and DELETE files go with their connection.
    if ((lub_test(b, lub_v_scratch) || lub_test(b, lub_v_delete_at_close)) && b->lub_w_filename_len > 0 &&
        unlink(b->lub_a_filename) != 0) {
        b->lub_q_errno = errno;
        fail(kCloseError);
    }
    // A CLOSE statement that failed reports the failure before it disposes
    // of the block, naming the file: the name goes after the report.
    if (result == 0 || !keep_on_failure || !lub_test(b, lub_v_dispose)) release_name(b);
    if (b->lub_a_buffer) record_buffers.put(b->lub_a_buffer, b->lub_q_buffer_size + LUB_GUARD_SIZE);
    b->lub_a_buffer = nullptr;
    if (b->lub_a_fmt_isb) {
        release_hold(b->lub_a_fmt_isb);
        if (b->lub_w_child_depth == 0) state_blocks.put(b->lub_a_fmt_isb, kStateBlockSize);
        if (b->lub_a_ldir_isb == b->lub_a_fmt_isb) b->lub_a_ldir_isb = nullptr;
        b->lub_a_fmt_isb = nullptr;
    }
    if (lub_test(b, lub_v_dispose)) {
        // The caller disposes of the block right after.
        lub_clear(b, lub_v_opened);
    } else {
        reset_block(b);
    }
    return result;
}

}  // namespace kst::units

extern "C" {

KST_API int for__close_proc(void *args, lub *b) {
    return kst::units::close_unit(static_cast<const close_arg_block *>(args), b, false);
}

// A default connection's close; a failure leaves through the statement's
// error exit.
KST_API int for__close_default(lub *b, int release) {
    const close_arg_block none{};
    const int unit = static_cast<int>(b->lub_q_unit);
    char name[kst::diag::kFileTextRoom + 1];   // all the message shows
    const bool named = b->lub_a_filename != nullptr;
    if (named) for__strlcpy(name, b->lub_a_filename, sizeof name);
    if (release) kst::lub_set(b, kst::lub_v_dispose);
    int rc = kst::units::close_unit(&none, b, false);
    if (rc == 0 && release) rc = for__deallocate_lub(unit);
    if (rc == 0) return 0;
    // The close has reset the block: the message names the unit and file the
    // connection had, and the unit is given back once the block is as the
    // close left it.
    const int64_t left_unit = b->lub_q_unit;
    char *const left_name = b->lub_a_filename;
    const auto left_len = b->lub_w_filename_len;
    b->lub_q_unit = unit;
    b->lub_a_filename = named ? name : nullptr;
    b->lub_w_filename_len = 0;  // not ours to free
    const bool aio = b->lub_a_aio != nullptr;  // such a unit is given back by the exit itself
    rc = kst::io::error_exit(aio ? kst::io::Disposition::release : kst::io::Disposition::keep, rc, b);
    b->lub_q_unit = left_unit;
    b->lub_a_filename = left_name;
    b->lub_w_filename_len = left_len;
    if (!aio) for__release_lun(unit);
    return rc;
}

}  // extern "C"

namespace {

// Only stores the entry (see core/for_hooks.h).
__attribute__((constructor)) void register_exit_close() { kst::hooks::table.exit_close = &for__close_proc; }

}  // namespace
