/* A small program that calls the library the way compiled Fortran code does. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

void for_rtl_init_(int *argc, char **argv);
int for_rtl_finish_(void);
int for_kestrin_version(char *buffer, size_t length);
int for_write_seq_lis(void *statement, int unit, uint64_t control, const uint8_t *items,
                      const uint64_t *arguments, ...);

/* PRINT *, 'Hello from kestrin', 42, 2.5, .TRUE. */
static int print_greeting(void) {
    static const char greeting[] = "Hello from kestrin";
    /* {data type, argument form} per item: CHARACTER by length and address,
       then INTEGER(4), REAL(4) and LOGICAL(4) values inline; 1 ends it. */
    static const uint8_t items[] = {56, 4, 9, 1, 26, 1, 13, 1, 1, 0};
    uint64_t args[5] = {sizeof greeting - 1, (uint64_t)(uintptr_t)greeting, 42, 0, 1};
    const float x = 2.5f;
    memcpy(&args[3], &x, sizeof x);
    uint64_t statement[3] = {0, 0, 0};
    const uint64_t standard_rules = UINT64_C(1) << 18;
    return for_write_seq_lis(statement, 6, standard_rules, items, args);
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
    return for_rtl_finish_();
}
