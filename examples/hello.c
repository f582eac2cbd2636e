/* A small program that calls the library the way compiled Fortran code does. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "kestrin.h"

/* PRINT *, 'Hello from kestrin', 42, 2.5, .TRUE. */
static int print_greeting(void) {
    static const char greeting[] = "Hello from kestrin";
    /* {data type, argument form} per item: CHARACTER by length and address,
       then INTEGER(4), REAL(4) and LOGICAL(4) values inline; then the end. */
    static const uint8_t items[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT4, IO_FORM_VALUE,
                                    IO_TYPE_REAL4, IO_FORM_VALUE, IO_TYPE_LOGICAL4, IO_FORM_VALUE,
                                    IO_TYPE_END, 0};
    uint64_t args[5] = {sizeof greeting - 1, (uint64_t)(uintptr_t)greeting, 42, 0, 1};
    const float x = 2.5f;
    memcpy(&args[3], &x, sizeof x);
    io_stmt_block statement = {0, 0, 0};
    return for_write_seq_lis(&statement, 6, IO_CTL_STANDARD, items, args);
}


/* A table in a file of its own:
     OPEN (NEWUNIT=u, FILE=name, STATUS='REPLACE')
     DO i = 1, 5: WRITE (u, '(I4,F12.6)') i, 1d0/i
     INQUIRE (UNIT=u, SIZE=n)
     PRINT '(A,I0,A)', 'The table file holds ', n, ' bytes.'
     CLOSE (u, STATUS='DELETE')
   Keyword entries are {data type, argument form, keyword code, 0}. */
static int table_in_a_file(void) {
    const uint64_t standard_rules = IO_CTL_STANDARD;
    io_stmt_block statement = {0, 0, 0};
    char name[64];
    snprintf(name, sizeof name, "kestrin_hello_%ld.txt", (long)getpid());
    int32_t u = 0;
    static const char replace[] = "REPLACE";
    const uint8_t open_keys[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, FOR_KW_FILE, 0,
                                 IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, FOR_KW_STATUS, 0,
                                 IO_TYPE_INT4, IO_FORM_ADDR, FOR_KW_NEWUNIT, 0,
                                 IO_TYPE_END, 0, 0, 0};
    const uint64_t open_values[] = {strlen(name), (uint64_t)(uintptr_t)name, sizeof replace - 1,
                                    (uint64_t)(uintptr_t)replace, (uint64_t)(uintptr_t)&u};
    int rc = for_open(&statement, 0, standard_rules, open_keys, open_values);
    const fmt_text_desc row = {10, "(I4,F12.6)"};
    for (int32_t i = 1; rc == 0 && i <= 5; ++i) {
        const double r = 1.0 / i;
        const uint8_t items[] = {IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
        const uint64_t args[] = {(uint64_t)(uintptr_t)&i, (uint64_t)(uintptr_t)&r};
        rc = for_write_seq_fmt(&statement, u, IO_CTL_FMT_TEXT, items, args, &row);
    }
    int64_t size = -1;
    const uint8_t inquire_keys[] = {IO_TYPE_INT8, IO_FORM_ADDR, FOR_KW_SIZE, 0, IO_TYPE_END, 0, 0, 0};
    const uint64_t inquire_values[] = {(uint64_t)(uintptr_t)&size};
    if (rc == 0) rc = for_inquire(&statement, u, standard_rules, inquire_keys, inquire_values);
    if (rc == 0) {
        static const char said[] = "The table file holds ";
        static const char bytes[] = " bytes.";
        const fmt_text_desc line = {8, "(A,I0,A)"};
        const uint8_t items[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT8, IO_FORM_ADDR,
                                 IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_END, 0};
        const uint64_t args[] = {sizeof said - 1, (uint64_t)(uintptr_t)said, (uint64_t)(uintptr_t)&size,
                                 sizeof bytes - 1, (uint64_t)(uintptr_t)bytes};
        rc = for_write_seq_fmt(&statement, 6, IO_CTL_FMT_TEXT, items, args, &line);
    }
    static const char delete_it[] = "DELETE";
    const uint8_t close_keys[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, FOR_KW_DISPOSE, 0, IO_TYPE_END, 0, 0, 0};
    const uint64_t close_values[] = {sizeof delete_it - 1, (uint64_t)(uintptr_t)delete_it};
    const int closed = u != 0 ? for_close(&statement, u, standard_rules, close_keys, close_values) : 0;
    return rc ? rc : closed;
}

int main(int argc, char **argv) {
    for_rtl_init_(&argc, argv);
    if (print_greeting() != 0) return 1;
    char version[80];
    int n = for_kestrin_version(version, sizeof version - 1);
    version[sizeof version - 1] = '\0';
    /* Fortran text is blank-padded; trim it for the C printf. */
    for (size_t i = strlen(version); i > 0 && version[i - 1] == ' '; --i) version[i - 1] = '\0';
    printf("%s\n", n == 3 ? version : "?");
    fflush(stdout);

    /* PRINT '(A4,A12,A14)', 'n', '1/n', 'n**n'
       DO i = 1, 5: PRINT '(I4,F12.6,ES14.5)', i, 1d0/i, real(i,8)**i */
    const fmt_text_desc head = {13, "(A4,A12,A14)"};
    const fmt_text_desc row = {17, "(I4,F12.6,ES14.5)"};
    io_stmt_block statement = {0, 0, 0};
    const uint8_t head_items[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR,
                                  IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_END, 0};
    const uint64_t head_args[] = {1, (uint64_t)(uintptr_t) "n", 3, (uint64_t)(uintptr_t) "1/n",
                                  4, (uint64_t)(uintptr_t) "n**n"};
    int rc = for_write_seq_fmt(&statement, 6, IO_CTL_FMT_TEXT, head_items, head_args, &head);
    for (int32_t i = 1; rc == 0 && i <= 5; ++i) {
        const double r = 1.0 / i;
        double e = 1.0;
        for (int32_t k = 0; k < i; ++k) e *= i;
        const uint8_t items[] = {IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_REAL8, IO_FORM_ADDR,
                                 IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
        const uint64_t args[] = {(uint64_t)(uintptr_t)&i, (uint64_t)(uintptr_t)&r, (uint64_t)(uintptr_t)&e};
        rc = for_write_seq_fmt(&statement, 6, IO_CTL_FMT_TEXT, items, args, &row);
    }
    if (rc == 0) rc = table_in_a_file();
    int status = for_rtl_finish_();
    return rc ? rc : status;
}
