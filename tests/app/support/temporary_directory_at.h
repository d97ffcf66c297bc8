// Points TMPDIR at a folder while the object lives, then puts the old value back.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <string>

namespace vltest {

class TemporaryDirectoryAt {
public:
    explicit TemporaryDirectoryAt(const std::string& path)
        : previous_(qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR"))
                                                        : std::nullopt) {
        qputenv("TMPDIR", QByteArray::fromStdString(path));
    }
    ~TemporaryDirectoryAt() {
        if (previous_)
            qputenv("TMPDIR", *previous_);
        else
            qunsetenv("TMPDIR");
    }
    TemporaryDirectoryAt(const TemporaryDirectoryAt&) = delete;
    TemporaryDirectoryAt& operator=(const TemporaryDirectoryAt&) = delete;

private:
    std::optional<QByteArray> previous_;
};

}  // namespace vltest
