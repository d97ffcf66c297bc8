// The output text of one evaluation. Appending stops at a length limit, so that a format string
// evaluated for every cell cannot grow a text without bound ($repeat inside $repeat, huge $num
// widths); what does not fit is dropped, never half a surrogate pair.
//
// The outputs of one evaluation (its result, every argument and section) can also share a
// budget of text made in all: each stays under the length limit, yet a format string that runs
// thousands of pieces (nested calls of unknown names run their arguments twice per level)
// could otherwise make billions of characters and hold the list up for minutes.
//
// On request the output also notes which of its ranges came from literal text of the format
// string itself (plain text and quoted literals, directly or in kept optional sections) or from
// the file's information fields, as opposed to tag values and function results; file names use
// this to tell the format's own path components from the ones that tag values bring.
#pragma once

#include <QString>
#include <QStringView>
#include <algorithm>
#include <utility>
#include <vector>

class VLFormatterOutput {
public:
    // In UTF-16 code units.
    static constexpr qsizetype kMaxLength = 1'000'000;
    // What the outputs of one evaluation may hold in all, in UTF-16 code units.
    static constexpr qsizetype kMaxEvaluationLength = 4 * kMaxLength;

    VLFormatterOutput() = default;
    // `sharedRoom`: the budget this output draws from with others (see above); it must outlive
    // every append. None: only the length limit holds.
    explicit VLFormatterOutput(bool tracksLiteralText, qsizetype* sharedRoom = nullptr)
        : tracksLiteralText_(tracksLiteralText), sharedRoom_(sharedRoom) {}

    // Draws from `sharedRoom` from now on (none: the length limit alone).
    void setSharedRoom(qsizetype* sharedRoom) { sharedRoom_ = sharedRoom; }
    // An output for a piece of the same evaluation (an argument, a section), drawing from the
    // same budget.
    VLFormatterOutput nested(bool tracksLiteralText) const {
        return VLFormatterOutput(tracksLiteralText, sharedRoom_);
    }

    void append(QStringView text);
    void append(QChar c) { append(QStringView(&c, 1)); }
    // Literal text of the format string.
    void appendLiteral(QStringView text);
    // Another output, with its literal ranges.
    void append(const VLFormatterOutput& other);

    bool isFull() const { return room() <= 0; }
    // The room left, in code units.
    qsizetype room() const {
        const qsizetype own = kMaxLength - text_.size();
        return sharedRoom_ != nullptr ? std::min(own, *sharedRoom_) : own;
    }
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
    qsizetype* sharedRoom_ = nullptr;
    std::vector<std::pair<qsizetype, qsizetype>> literalRanges_;
};
