// The base of the application's errors that carry a user-facing description, so that a caller
// can report any of them (a script run's, the legacy importer's, a trace file's) in one way.
#pragma once

#include <QString>
#include <exception>
#include <string>

class VLLocalizedError : public std::exception {
public:
    // The message shown to the user.
    virtual QString localizedDescription() const = 0;

    const char* what() const noexcept override {
        if (what_.empty())
            what_ = localizedDescription().toStdString();
        return what_.c_str();
    }

private:
    mutable std::string what_;
};
