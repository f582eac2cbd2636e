/* The public header as a C program sees it: every exported name is declared
 * there and links to the library. */
#include "kestrin.h"

#define KST_EXPORTED(name) (const void *)&name,
const void *const kst_public_addresses_c[] = {
#include "exported_names.inc"
};
#undef KST_EXPORTED
const unsigned kst_public_address_count_c = sizeof kst_public_addresses_c / sizeof kst_public_addresses_c[0];
