// The current line of a script run with its cursor positions counted in user-perceived
// characters. The character offsets and the canonical search form are worked out once per text
// and only when the text needs them: a line of plain text below U+0300 is its own offsets.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "base/vl_unicode.h"

class VLScriptLine {
public:
    VLScriptLine() = default;
    explicit VLScriptLine(QString text) { assign(std::move(text)); }

    void assign(QString text);
    const QString& text() const { return text_; }

    // The number of characters.
    qsizetype length() const;
    // The UTF-16 offset of the 0-based character index, clamped to [0, length].
    qsizetype offset(qsizetype index) const;
    // The character index at a UTF-16 offset that starts a character (or the end); an offset
    // inside a character gives the character that holds it.
    qsizetype indexAt(qsizetype offset) const;
    // Characters [first, first + n), clamped to the line.
    QStringView mid(qsizetype first, qsizetype n) const;
    QStringView from(qsizetype first) const { return mid(first, length() - first); }

    // The first occurrence of the needle at character `from` or later, under canonical
    // equivalence, as character indexes; an empty needle is never found.
    std::optional<vlunicode::VLCanonicalText::Match> find(const QString& needle,
                                                          qsizetype from) const;
    // The last occurrence lying wholly within the first `before` characters.
    std::optional<vlunicode::VLCanonicalText::Match> findLast(const QString& needle,
                                                              qsizetype before) const;

private:
    void prepareBoundaries() const;
    const vlunicode::VLCanonicalText& canonical() const;

    QString text_;
    bool simple_ = true;
    mutable std::vector<qsizetype> starts_;  // filled on first use when not simple
    mutable std::unique_ptr<vlunicode::VLCanonicalText> canonical_;
};

// Whether the text holds the needle under canonical equivalence (an empty needle never).
bool vlScriptContains(const QString& text, const QString& needle);
