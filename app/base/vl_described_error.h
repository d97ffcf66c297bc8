// Errors of the application that describe themselves for the user and the log derive from this
// (besides their std::exception base), so that the error service finds their texts without
// knowing each kind.
#pragma once

#include <QString>

class VLDescribedError {
public:
    virtual ~VLDescribedError() = default;
    virtual QString localizedDescription() const = 0;
    virtual QString fullDescription() const = 0;
    virtual QString recoverySuggestion() const { return {}; }
    // The suggestion for an alert that offers to skip the file and go on with the others, when it
    // says more than recoverySuggestion() (that Skip is a way out); empty otherwise.
    virtual QString recoverySuggestionWithSkip() const { return {}; }
};
