// The thread's cached internal-file block: the general internal statement
// and the short ways of internal READ and WRITE share it.
#pragma once

#include <cstdint>

#include "lub.h"

namespace kst::units {

// Who last set the cached block up, or that it is in use.  A short way
// finds it as it left it only while it is the tenant.
enum InternalTenant : uint8_t {
    kTenantNone,        // as the general statement left it: cleared before use
    kTenantQuickRead,
    kTenantQuickWrite,
    kTenantBusy,
};

// Plain initial-exec words: a thread_local object with a destructor would be
// reached through its guard's dynamic TLS lookup from other files.
extern __thread lub *internal_block __attribute__((tls_model("initial-exec")));
extern __thread uint8_t internal_tenant __attribute__((tls_model("initial-exec")));

// The cached block, made or cleared as a fresh one and marked busy; nullptr
// when it is in use or cannot be had.
lub *claim_internal_block();

}  // namespace kst::units
