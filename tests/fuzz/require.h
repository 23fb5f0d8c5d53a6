// The fuzz targets' check: it names the broken bound, with its file and
// line, before stopping, so that a finding explains itself.
#pragma once
#include <cstdio>
#include <cstdlib>

#define Require(condition)                                                            \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition);      \
            std::abort();                                                             \
        }                                                                             \
    } while (false)
