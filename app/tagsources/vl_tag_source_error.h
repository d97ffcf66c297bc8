// An error of the tag sources with one text for the user (a source file that cannot be loaded,
// the settings file that cannot be stored, a failed download).
#pragma once

#include <QString>
#include <stdexcept>

#include "base/vl_described_error.h"

class VLTagSourceError : public std::runtime_error, public VLDescribedError {
public:
    explicit VLTagSourceError(QString text)
        : std::runtime_error(text.toStdString()), text_(std::move(text)) {}

    QString localizedDescription() const override { return text_; }
    QString fullDescription() const override { return text_; }

private:
    QString text_;
};
