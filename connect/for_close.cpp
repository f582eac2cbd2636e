// The CLOSE statement and its specifier list.
#include "for_connect.h"
#include "for_core.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_open_keys.h"
#include "for_units.h"
#include "connect/for_connect_stmt.h"
#include "units/for_request_ids.h"
#include "records/for_statements.h"
#include "records/for_io_return.h"

// Ends a unit's connection: the specifier list is decoded into a close_arg_block first, then the
// unit is acquired, checked, closed and taken out of the unit table. The decoder's status is held
// back and raised only once the unit proves to be connected, so closing an unconnected unit can
// succeed even with a malformed list. Failures before a unit is held go through early_failure;
// later ones go through error_exit, with the IOMSG= variable recorded in the unit block
// beforehand.
extern "C" KST_API uint32_t for__close_args(const void *kw_desc, const void *kw_args, close_arg_block *out) {
    kst::connect::KeyList keys(kw_desc, kw_args);
    while (keys.next()) {
        const io_item_rec &item = keys.item;
        const int32_t kw = keys.kw;
        if (kw == FOR_KW_DISPOSE) {
            if (item.type == IO_TYPE_CHARACTER) {
                int64_t code = 0;
                if (uint32_t rc = for__open_key(static_cast<const char *>(item.addr), static_cast<int32_t>(item.len),
                                                FOR_KW_DISPOSE, &code, FOR_KEY_MODE_CLOSE)) {
                    // The message still reaches an IOMSG= later in the list.
                    if (!out->iomsg) {
                        // The search starts from the list position next() has reached, because an
                        // IOMSG= ahead of the bad specifier is already in out.
                        io_item_rec scratch{};
                        void *msg = nullptr;
                        int64_t len = 0;
                        for__find_iomsg(keys.d, keys.a, &scratch, &keys.shape, &msg, &len);
                        out->iomsg = static_cast<char *>(msg);
                        out->iomsg_len = msg ? len : 0;
                    }
                    return rc;
                }
                out->dispose = code;
            } else {
                int64_t v = 0;
                if (!kst::connect::item_integer(item, &v)) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
                out->dispose = v;
            }
            continue;
        }
        if (kw == FOR_KW_IOMSG) {
            out->iomsg = static_cast<char *>(item.addr);
            out->iomsg_len = item.len;
            continue;
        }
        return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    }
    return keys.status;
}

extern "C" KST_API int for_close(io_stmt_block *blk, int32_t unit, uint64_t ctl, const void *kw_desc,
                                 const void *kw_args) {
    using namespace kst;
    using namespace kst::units;
    using namespace kst::connect;
    close_arg_block args{};
    const uint32_t decoded = for__close_args(kw_desc, kw_args, &args);
    const bool report = ctl_has(effective_ctl(ctl), IO_CTL_CLOSE_REPORT);
    lub *b = nullptr;
    const int got = for__acquire_lun(unit, &b, blk, FOR_STMT_CLOSE);
    if (got == FOR_MSG_INVALID_LOGICAL_UNIT_NUMBER) {
        if (report) for__issue_diagnostic(FOR_MSG_ATTEMPT_TO_CLOSE_UNIT_WHICH_WAS_NOT, 1, unit);
        return 0;
    }
    // A zero status without a block counts as an internal failure, since everything below
    // dereferences b.
    if (got != 0 || !b)
        return early_failure(unit, ctl, got ? got : FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, args.iomsg,
                             args.iomsg_len);
    // The error bit of an earlier statement is replaced by this one's; the other return flags stay
    // as they were.
    b->lub_b_flags_return = static_cast<uint8_t>((b->lub_b_flags_return & ~LUB_RET_ERR) | (ctl & IO_CTL_ERR));
    kst::units::forget_ended_requests(b);
    if (b->lub_w_child_depth > 0) {
        b->lub_a_iomsg = args.iomsg;
        b->lub_q_iomsg_len = args.iomsg_len;
        return io::error_exit(io::Disposition::release, FOR_MSG_CLOSE_OPERATION_IS_FORBIDDEN_WHILE_IN_CHILD, b);
    }
    if (!lub_test(b, lub_v_opened)) {
        if (report) for__issue_diagnostic(FOR_MSG_ATTEMPT_TO_CLOSE_UNIT_WHICH_WAS_NOT, 1, unit);
        // A number no connection holds is free again.
        for__release_newunit(unit);
        if (int rc = for__deallocate_lub(unit)) return io::error_exit(io::Disposition::keep, rc, b);
        return 0;
    }
    // Recorded before the held-back decode status is raised, so that failure has its message
    // variable too.
    b->lub_a_iomsg = args.iomsg;
    b->lub_q_iomsg_len = args.iomsg_len;
    if (decoded != 0) return io::error_exit(io::Disposition::release, static_cast<int>(decoded), b);
    // A failing close keeps the unit connected with its data and its number.
    // The block goes with the table entry below.
    lub_set(b, lub_v_dispose);
    // lub_v_opened tells two failures apart afterwards. Still set, the dispose mark is withdrawn
    // and the unit released for further use; cleared, the teardown is completed here and the error
    // is still returned.
    if (int rc = close_unit(&args, b, true)) {
        if (lub_test(b, lub_v_opened)) {
            lub_clear(b, lub_v_dispose);
            return io::error_exit(io::Disposition::release, rc, b);
        }
        // The descriptor is gone: the connection ends all the same.
        const int r = io::error_exit(io::Disposition::keep, rc, b);
        units::release_name(b);
        for__release_newunit(unit);
        for__deallocate_lub(unit);
        if (blk) blk->io_a_lub = nullptr;
        return r;
    }
    for__release_newunit(unit);
    // Not the statement end: the unit leaves the table instead of going back.
    const int rc = b->lub_a_aio ? for__aio_release_lun(unit, 1) : for__deallocate_lub(unit);
    if (rc != 0) return io::error_exit(io::Disposition::release, rc, b);
    // The block has left the table, so the statement must not go on pointing at it.
    if (blk) blk->io_a_lub = nullptr;
    return 0;
}
