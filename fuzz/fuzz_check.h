/*
 * Defines one check macro that, when its condition is false, prints the source file, line and the
 * condition's own text to stderr and then aborts the process.
 */
#pragma once
// Invariant checks that stay active in every build type, unlike assert().

#include <cstdio>
#include <cstdlib>

// The do/while(0) wrapper makes the macro one statement that takes a trailing semicolon and fits
// inside an unbraced if/else.
#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
