/*
 * Every append goes through `appendFitting`. It clips the text to the room left, which is the own
 * length limit and, when set, the shared budget. It never splits a surrogate pair and charges the
 * shared budget. Literal ranges are recorded only for literal appends, merged outputs and
 * passed-through arguments. They stay ascending, and adjacent ranges are merged.
 */
#include "format/vl_formatter_output.h"

#include <algorithm>

qsizetype VLFormatterOutput::appendFitting(QStringView text) {
    qsizetype take = std::min(text.size(), room());
    if (take <= 0)
        return 0;
    // Example: with room 3, the text "ab" plus a surrogate pair would end on the high surrogate,
    // so take drops to 2.
    if (take < text.size() && take > 0 && text[take - 1].isHighSurrogate())
        --take;
    text_.append(text.left(take));
    if (sharedRoom_ != nullptr)
        *sharedRoom_ -= take;
    return take;
}

void VLFormatterOutput::noteLiteral(qsizetype begin, qsizetype end) {
    if (begin >= end)
        return;
    // Extends a range that ends where this one begins, so consecutive literal appends form one
    // range and `isLiteral` sees a span across them as literal.
    if (!literalRanges_.empty() && literalRanges_.back().second == begin) {
        literalRanges_.back().second = end;
    } else {
        literalRanges_.emplace_back(begin, end);
    }
}

void VLFormatterOutput::append(QStringView text) {
    appendFitting(text);
}

void VLFormatterOutput::appendLiteral(QStringView text) {
    const qsizetype begin = text_.size();
    const qsizetype taken = appendFitting(text);
    if (tracksLiteralText_)
        noteLiteral(begin, begin + taken);
}

void VLFormatterOutput::append(const VLFormatterOutput& other) {
    const qsizetype begin = text_.size();
    const qsizetype taken = appendFitting(other.text_);
    if (!tracksLiteralText_)
        return;
    // Offsets in `other` are shifted by `begin`. Ranges beyond what fit are dropped, and a partly
    // fitting one is cut at `taken`.
    for (const auto& [first, last] : other.literalRanges_) {
        if (first >= taken)
            break;
        noteLiteral(begin + first, begin + std::min(last, taken));
    }
}

bool VLFormatterOutput::isLiteral(qsizetype begin, qsizetype end) const {
    if (begin >= end)
        return true;
    for (const auto& [first, last] : literalRanges_) {
        if (first <= begin && end <= last)
            return true;
        // Ranges are ascending, so once one starts after `begin`, no later one can contain it.
        if (first > begin)
            break;
    }
    return false;
}

void VLFormatterOutput::notePassedThrough(qsizetype begin, const VLFormatterOutput& argument) {
    // Ranges are copied only when the text appended from `begin` equals the argument's whole text,
    // that is, when it came back unchanged.
    if (!tracksLiteralText_ || begin < 0 || text_.size() - begin != argument.text_.size() ||
        QStringView(text_).mid(begin) != QStringView(argument.text_))
        return;
    for (const auto& [first, last] : argument.literalRanges_)
        noteLiteral(begin + first, begin + last);
}
