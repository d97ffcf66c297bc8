// The output text of one evaluation. Appending stops at a length limit, so that a format string
// evaluated for every cell cannot grow a text without bound ($repeat inside $repeat, huge $num
// widths); what does not fit is dropped, never half a surrogate pair.
//
// On request the output also notes which of its ranges came from literal text of the format
// string itself (plain text and quoted literals, directly or in kept optional sections) or from
// the file's information fields, as opposed to tag values and function results; file names use
// this to tell the format's own path components from the ones that tag values bring.
#pragma once

#include <QString>
#include <QStringView>
#include <utility>
#include <vector>

class VLFormatterOutput {
public:
    // In UTF-16 code units.
    static constexpr qsizetype kMaxLength = 1'000'000;

    VLFormatterOutput() = default;
    explicit VLFormatterOutput(bool tracksLiteralText) : tracksLiteralText_(tracksLiteralText) {}

    void append(QStringView text);
    void append(QChar c) { append(QStringView(&c, 1)); }
    // Literal text of the format string.
    void appendLiteral(QStringView text);
    // Another output, with its literal ranges.
    void append(const VLFormatterOutput& other);

    bool isFull() const { return text_.size() >= kMaxLength; }
    // The room left, in code units.
    qsizetype room() const { return kMaxLength - text_.size(); }
    const QString& text() const { return text_; }
    QString takeText() { return std::move(text_); }

    bool tracksLiteralText() const { return tracksLiteralText_; }
    // [begin, end) offsets of literal text, ascending, not overlapping.
    const std::vector<std::pair<qsizetype, qsizetype>>& literalRanges() const {
        return literalRanges_;
    }
    // Whether [begin, end) lies entirely in literal text.
    bool isLiteral(qsizetype begin, qsizetype end) const;
    // After a function appended its result from `begin` on: when the result is exactly the text
    // of `argument` (the function passed that argument through, as $if does), the argument's
    // literal ranges hold for it too.
    void notePassedThrough(qsizetype begin, const VLFormatterOutput& argument);

private:
    // Appends what fits and returns the number of code units appended.
    qsizetype appendFitting(QStringView text);
    void noteLiteral(qsizetype begin, qsizetype end);

    QString text_;
    bool tracksLiteralText_ = false;
    std::vector<std::pair<qsizetype, qsizetype>> literalRanges_;
};
