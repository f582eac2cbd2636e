// The unit table and the per-file table's buckets.
#include "for_units.h"

extern "C" {

lub_table_slot for__lub_table[FOR_LUB_TABLE_SLOTS];
file_info_bucket for__file_info_hash_table[FOR_FILE_INFO_BUCKETS];

}  // extern "C"
