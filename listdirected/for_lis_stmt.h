// What the sequential and internal list-directed READ statements share: the
// reader a statement holds from its start call to its end item, over the
// unit's records, and the item loop of one per-item call.
#pragma once
#include <cstdint>

#include "for_io.h"
#include "listdirected/for_lis_input.h"
#include "lub.h"

namespace kst::ldir {

// The unit's records as the scanner sees them: the record the start call
// made current first, then the next one on each request.
class UnitSource final : public RecordSource {
public:
    UnitSource() : RecordSource(&step) {}
    lub *unit = nullptr;
    bool first = true;

private:
    static int step(RecordSource *self, const char **begin, const char **end);
};

struct StatementReader;

// A reader for the statement that holds b, its buffers kept from earlier
// statements of the thread; nullptr when no memory is left for one.
StatementReader *take_reader(lub *b, const InputModes &modes);
// The reader of the statement that holds b, or nullptr.
StatementReader *find_reader(const lub *b);
ListReader &reader_of(StatementReader *r);
// Ends the reader's statement.
void give_back(StatementReader *r);

// The scanner's modes for the unit's connection and statement.
InputModes input_modes(const lub *b, bool internal);

// The items of one call, up to an end item.  At the statement's end item
// the reader goes back, the unit is released and the statement block
// unlinked; a failure is delivered (kind 1) after the reader went back.
int read_items(io_stmt_block *blk, lub *b, StatementReader *r, const uint8_t *desc, const uint64_t *args,
               bool internal);

// Gives the reader back and leaves through the statement's error exit.
int read_failed(lub *b, StatementReader *r, int msg);

}  // namespace kst::ldir
