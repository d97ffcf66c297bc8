// What the application benchmarks share: the machine's load printed beside each figure, and a
// progress sheet that counts without a window.
#pragma once

#include <fstream>
#include <optional>
#include <string>

#include <QString>

#include "commands/vl_progress_sheet.h"

// The load averages over one, five and fifteen minutes, as /proc/loadavg gives them.
inline std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Counts without a window.
class HeadlessSheet : public VLProgressSheet {
public:
    void beginSheet(const QString&, const std::optional<QString>&) override {}
    void endSheet() override { reset(); }
};
