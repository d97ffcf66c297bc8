// Picture headers: PNG, JPEG, GIF, BMP, TIFF and WebP sizes.
#include "core/image_size.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)image_size::measure(data, size);
    return 0;
}
