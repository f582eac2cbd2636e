// The end-of-file mark a written byte-blocked file is owed, put by whatever
// ends the writing: the next READ, REWIND, BACKSPACE or the close.
#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "lub.h"
#include "records/for_records.h"

extern "C" KST_API int for__finish_ufseq_write(lub *b) {
    using namespace kst;
    if (b->lub_q_org_code != LUB_ORGCODE_UNF_SEQ_BB || !lub_test(b, lub_v_unf_rec_pending)) return 0;
    if (for__flush_readahead(b, 0) != 0) return FOR_MSG_ERROR_DURING_WRITE;
    lub_clear(b, lub_v_readahead);
    char *start = b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer;
    b->lub_a_rec_start = start;
    if (lub_test(b, lub_v_bb_at_start)) *b->lub_a_rec_start++ = static_cast<char>(records::kBbFileStart);
    *b->lub_a_rec_start++ = static_cast<char>(records::kBbFileEnd);
    const int rc = for__put_su(b);
    lub_clear(b, lub_v_unf_rec_pending);
    lub_clear(b, lub_v_bb_at_start);
    return rc;
}
