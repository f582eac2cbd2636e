// The built-in message table and the lookup every message text goes through.
#pragma once
#include <stdint.h>

#include "for_msg.h"

extern "C" {

struct for_msg_entry {
    uint32_t number;
    uint32_t severity;   // 0 success, 1 info, 2 warning, 3 error, 4 severe
    const char *text;
};

extern const for_msg_entry for_msgtab_quarn[FOR_MSGTAB_SIZE];

}  // extern "C"

namespace kst::msg {

enum Severity : uint32_t { success = 0, info = 1, warning = 2, error = 3, severe = 4 };

struct Text {
    bool found = false;
    uint32_t severity = 0;
    const char *text = nullptr;      // catalog text, or the built-in one
    const char *builtin = nullptr;   // built-in text
};

// Opens the catalog on first use.  With as_format, a catalog text whose
// conversions differ from the built-in text's is replaced by the built-in one,
// so that arguments meant for one never meet the other.
Text lookup(int number, bool as_format);

const for_msg_entry *find_entry(uint32_t number);

// Severity prefix slot (0-4 by severity, 5 the coarray image line).
const char *prefix(int slot);
// Facility word put before operating-system error texts.
const char *facility();

// True when both formats consume the same argument kinds in the same order.
bool same_conversions(const char *a, const char *b);

}  // namespace kst::msg
