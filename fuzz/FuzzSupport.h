/*
 * Helpers shared by the fuzz targets: Utf16FromBytes turns raw input into text, two bytes per code
 * unit, and FUZZ_CHECK prints the failed condition with its file and line, then aborts so the
 * fuzzer keeps the input as a crash.
 */
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

// Fuzz inputs read as UTF-16 code units, so lone surrogates and every code point are reached.
inline QString Utf16FromBytes(const uint8_t* data, size_t size)
{
    QString text;
    text.reserve(qsizetype(size / 2));
    // Low byte first, so bytes 0x41 0x00 give 'A'; an odd last byte is dropped, and 3 bytes make
    // one unit.
    for (size_t i = 0; i + 1 < size; i += 2)
        text.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
    return text;
}

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
