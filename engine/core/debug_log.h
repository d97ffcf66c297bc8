// A string that writes its collected text to the engine log, at info level as one message, when
// it goes out of scope. Used for diagnostic dumps.
#pragma once

#include "core/pfc_string.h"

namespace pfc {

class debugLog : public stringLite {
public:
    debugLog() = default;
    debugLog(const debugLog&) = delete;
    debugLog& operator=(const debugLog&) = delete;
    ~debugLog() override;

    debugLog& operator<<(const char* text) {
        add_string(text);
        return *this;
    }
};

}  // namespace pfc
