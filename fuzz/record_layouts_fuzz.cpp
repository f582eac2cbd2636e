// Files of arbitrary bytes read record by record in every record type:
// the readers must end (every call consumes bytes or fails), stay inside
// the buffer and never grow it beyond what the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lub.h"
#include "records/for_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t rectype = 1 + data[0] % 8;
    const uint8_t flags = data[1];
    data += 2;
    size -= 2;
    const int fd = memfd_create("records", 0);
    if (fd < 0) return 0;
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    lseek(fd, 0, SEEK_SET);

    lub b{};
    b.lub_l_fd = fd;
    b.lub_b_rectype = rectype;
    b.lub_q_recl = 16 + (flags & 0x30);
    b.lub_b_flags_form = (flags & 1) ? LUB_FORM_FORMATTED : LUB_FORM_UNFORMATTED;
    b.lub_b_flags_return = LUB_RET_POSITIONABLE;
    b.lub_b_flags_convert = (flags & 2) ? LUB_CVT_BYTESWAP : 0;
    b.lub_b_flags_opt = (flags & 4) ? LUB_OPT_COMPAT : 0;
    b.lub_q_org_code = LUB_ORGCODE_UNF_SEQ;
    const int64_t buffer = 64;
    b.lub_a_buffer = static_cast<char *>(std::malloc(buffer + LUB_GUARD_SIZE));
    b.lub_q_buffer_size = buffer;
    kst::lub_put_guard(&b);
    // Some statements have no items, some a variable the record goes into.
    static const uint8_t no_items[3] = {1, 0, 0};
    char into[96];
    for (size_t i = 0; i <= size + 1; ++i) {
        if (flags & 0x40) {
            b.lub_a_item_dest = into;
            b.lub_q_item_dest_len = 16 + (flags & 0x3F);
        }
        int rc = for__get_s(&b, (flags & 0x80) ? no_items : nullptr, nullptr);
        b.lub_a_item_dest = nullptr;
        while (rc == 0 && rectype != LUB_RECTYPE_STREAM && (b.lub_b_flags_subrec & LUB_SUB_SIGN) &&
               (rectype == LUB_RECTYPE_VARIABLE || rectype == LUB_RECTYPE_VARIABLE4))
            rc = kst::records::next_subrecord(&b);
        if (rc != 0) break;
        if (b.lub_a_rec_start < b.lub_a_buffer || b.lub_a_data_end > b.lub_a_buffer + b.lub_q_buffer_size ||
            b.lub_a_data_end < b.lub_a_rec_start || !kst::lub_guard_intact(&b))
            std::abort();
        if (b.lub_q_buffer_size > static_cast<int64_t>(2 * size + 2 * buffer + 64)) std::abort();
        b.lub_a_rec_start = b.lub_a_data_end;
    }
    std::free(b.lub_a_buffer);
    close(fd);
    return 0;
}
