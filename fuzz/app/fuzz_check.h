// Shared pieces of the application's fuzz targets: the check that stops a run when a property
// fails (libFuzzer keeps the input), and the input read as text.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace velora_fuzz {

// A property that must hold for every input: its failure aborts, so the input is kept as a crash.
[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

#define VELORA_FUZZ_CHECK(condition) \
    ((condition) ? void(0) : ::velora_fuzz::CheckFailed(#condition, __FILE__, __LINE__))

// The input as UTF-8 text (bytes that are no UTF-8 read as U+FFFD, as the program reads them).
inline QString Utf8Text(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Splits the input at the first NUL byte: the part before it and the rest (empty when there is
// no NUL). Targets that take two texts (a script and its input, a format and a value) use it so
// that each seed is one readable file.
struct TwoParts {
    QByteArray first;
    QByteArray second;
};
inline TwoParts SplitAtNul(const uint8_t* data, size_t size) {
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = all.indexOf('\0');
    if (nul < 0)
        return {all, {}};
    return {all.left(nul), all.mid(nul + 1)};
}

}  // namespace velora_fuzz
