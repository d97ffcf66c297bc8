#include "core/debug_log.h"

#include "core/log.h"

namespace pfc {

debugLog::~debugLog() {
    // A destructor must not throw; a dump that cannot be written is dropped.
    try {
        velora_log::write(velora_log::level::info, view());
    } catch (...) {
    }
}

}  // namespace pfc
