// One piece of a format string in a token field: a field between percent signs (a placeholder,
// "%artist%" with its signs) or literal text (function calls, brackets and quotes included).
#pragma once

#include <QString>

struct Token {
    QString text;
    bool isPlaceholder = false;

    bool operator==(const Token& other) const = default;
};
