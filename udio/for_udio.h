// User-defined derived-type I/O of the unformatted statements (the text
// transfers reach theirs through hooks: the procedure is the user's).
#pragma once
#include "for_items.h"
#include "lub.h"

namespace kst::udio {

// A derived-type item (or a no-data one): the type's own procedure runs
// child statements on the unit.  0, or the failure, which has ended the
// statement.  sequential: the checks of the child's IOSTAT and IOMSG apply.
__attribute__((cold)) int derived_item(lub *b, const io_item_rec &item, bool sequential);

}  // namespace kst::udio
