/* A small program that calls the library the way compiled Fortran code does. */
#include <stdio.h>
#include <string.h>

void for_rtl_init_(int *argc, char **argv);
int for_rtl_finish_(void);
int for_kestrin_version(char *buffer, size_t length);

int main(int argc, char **argv) {
    for_rtl_init_(&argc, argv);
    char version[80];
    int n = for_kestrin_version(version, sizeof version - 1);
    version[sizeof version - 1] = '\0';
    /* Fortran text is blank-padded; trim it for the C printf. */
    for (size_t i = strlen(version); i > 0 && version[i - 1] == ' '; --i) version[i - 1] = '\0';
    printf("%s\n", n == 3 ? version : "?");
    fflush(stdout);
    return for_rtl_finish_();
}
