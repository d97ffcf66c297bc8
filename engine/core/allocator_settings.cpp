#include "core/allocator_settings.h"

#include <malloc.h>

namespace velora_process {
namespace {

// Blocks up to this size come from the heap rather than from mappings of their own.
constexpr int kMapThreshold = 4 * 1024 * 1024;
// Free space at the top of the heap is given back only beyond this size.
constexpr int kTrimThreshold = 16 * 1024 * 1024;

}  // namespace

void ApplyAllocatorSettings() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace velora_process
