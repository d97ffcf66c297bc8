/*
 * Keeps one line of a script run with character boundaries and a canonical form that are built
 * lazily, so cursor arithmetic in user-perceived characters costs nothing for simple text. assign
 * resets both caches. length, offset, indexAt and mid fill the boundaries when first needed. find
 * and findLast use a plain UTF-16 search when both the text and the needle are simple, and the
 * canonical search otherwise.
 */
#include "tagsources/script/vl_script_line.h"

#include <algorithm>

void VLScriptLine::assign(QString text) {
    text_ = std::move(text);
    simple_ = vlunicode::isSimple(text_);
    starts_.clear();
    canonical_.reset();
}

void VLScriptLine::prepareBoundaries() const {
    // starts_ holds the UTF-16 offset of each character's start plus the end offset, so its size
    // is the length plus one. It is built at most once per assigned text.
    if (!simple_ && starts_.empty())
        starts_ = vlunicode::characterBoundaries(text_);
}

qsizetype VLScriptLine::length() const {
    if (simple_)
        return text_.size();
    prepareBoundaries();
    return qsizetype(starts_.size()) - 1;
}

// For text that is not simple, this relies on length() having filled starts_ just before the
// lookup.
qsizetype VLScriptLine::offset(qsizetype index) const {
    index = std::clamp<qsizetype>(index, 0, length());
    return simple_ ? index : starts_[std::size_t(index)];
}

// With starts {0,1,3,4}, offset 2 lies inside the second character: upper_bound finds the entry 3
// at position 2, which gives index 1. Offset 4 or more gives 3, the length, and a negative offset
// gives 0.
qsizetype VLScriptLine::indexAt(qsizetype offset) const {
    if (simple_)
        return std::clamp<qsizetype>(offset, 0, text_.size());
    prepareBoundaries();
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return std::max<qsizetype>(0, qsizetype(it - starts_.begin()) - 1);
}

QStringView VLScriptLine::mid(qsizetype first, qsizetype n) const {
    const qsizetype count = length();
    first = std::clamp<qsizetype>(first, 0, count);
    n = std::clamp<qsizetype>(n, 0, count - first);
    const qsizetype start = offset(first);
    return QStringView(text_).mid(start, offset(first + n) - start);
}

const vlunicode::VLCanonicalText& VLScriptLine::canonical() const {
    if (!canonical_)
        canonical_ = std::make_unique<vlunicode::VLCanonicalText>(text_);
    return *canonical_;
}

std::optional<vlunicode::VLCanonicalText::Match> VLScriptLine::find(const QString& needle,
                                                                    qsizetype from) const {
    if (needle.isEmpty() || from < 0 || from > length())
        return std::nullopt;
    if (simple_ && vlunicode::isSimple(needle)) {
        const qsizetype hit = text_.indexOf(needle, from);
        if (hit < 0)
            return std::nullopt;
        // In simple text UTF-16 offsets are character indexes, so the hit can be used as it is.
        return vlunicode::VLCanonicalText::Match{hit, hit + needle.size()};
    }
    return canonical().find(vlunicode::VLCanonicalText(needle), from);
}

std::optional<vlunicode::VLCanonicalText::Match> VLScriptLine::findLast(const QString& needle,
                                                                        qsizetype before) const {
    before = std::clamp<qsizetype>(before, 0, length());
    if (needle.isEmpty())
        return std::nullopt;
    if (simple_ && vlunicode::isSimple(needle)) {
        // With text "abcabc", needle "bc" and before 5, the search in "abcab" starts at 3 and
        // finds the needle at 1, giving the match [1, 3).
        if (needle.size() > before)
            return std::nullopt;
        // The search starts where a match would end at `before`: nothing beyond it is read.
        const qsizetype hit =
            QStringView(text_).first(before).lastIndexOf(needle, before - needle.size());
        if (hit < 0)
            return std::nullopt;
        return vlunicode::VLCanonicalText::Match{hit, hit + needle.size()};
    }
    // The canonical form of the head is built on each call and not cached.
    const vlunicode::VLCanonicalText head(mid(0, before).toString());
    return head.findLast(vlunicode::VLCanonicalText(needle));
}

bool vlScriptContains(const QString& text, const QString& needle) {
    if (needle.isEmpty())
        return false;
    if (vlunicode::isSimple(text) && vlunicode::isSimple(needle))
        return text.contains(needle);
    return vlunicode::VLCanonicalText(text).find(vlunicode::VLCanonicalText(needle)).has_value();
}
