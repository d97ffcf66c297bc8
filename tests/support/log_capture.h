// Collects the engine's log lines (level and text) while the object lives, instead of
// writing them to standard error.
#pragma once

#include "core/log.h"

#include <string>
#include <vector>

namespace velora_test {

class log_capture {
public:
    log_capture() {
        velora_log::set_sink([this](velora_log::level level, std::string_view text) {
            (level == velora_log::level::error ? errors : infos).emplace_back(text);
            lines.emplace_back(text);
        });
    }
    ~log_capture() { velora_log::set_sink({}); }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::vector<std::string> lines;   // every line in order
    std::vector<std::string> errors;  // the error-level lines
    std::vector<std::string> infos;   // the info-level lines
};

}  // namespace velora_test
