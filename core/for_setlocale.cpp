// Locale pass-through for Fortran callers.
#include <clocale>

#include "for_core.h"

extern "C" KST_API char *for__setlocale(int category, const char *locale) {
    return std::setlocale(category, locale);
}
