// Linked into every fuzz target: the engine logs every damaged or refused file, and at fuzzing
// speed that log is only noise that slows the run down.
#include <string_view>

#include "core/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    velora_log::set_sink([](velora_log::level, std::string_view) {});
    return 0;
}
