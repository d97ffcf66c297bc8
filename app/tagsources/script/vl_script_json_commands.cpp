// The JSON commands, trim, and the text loop of do and while. The JSON commands hand their
// results to the other commands through the current line: they put the text there and set the
// cursor to its start.
#include <cstdio>

#include "base/vl_unicode.h"
#include "tagsources/script/vl_script_run.h"

namespace {

// A number parameter: nothing when it is empty or does not read as an integer.
std::optional<std::int64_t> optionalNumber(const QString& text) {
    return vlunicode::readInt64(text);
}

// The array a loop iterates: the item itself for an empty key when it is an array, else its
// member of that name when that is an array.
std::optional<VLJSONValue> loopArray(const VLJSONValue& item, const QString& key) {
    if (key.isEmpty() && item.isArray())
        return item;
    VLJSONValue member = item.member(key);
    if (member.isArray())
        return member;
    return std::nullopt;
}

}  // namespace

// The select, unselect and foreach commands call this before anything else. With no JSON loaded,
// whether json|on never ran or json|off ran since, they stop the run with invalidJSONItem. fail
// throws, so the dereference is reached only when a value is held.
const VLJSONValue& VLScriptRun::currentItem() const {
    if (!jsonCurrent_)
        fail(Code::invalidJSONItem);
    return *jsonCurrent_;
}

// Replaces the current line with a command's result and puts the 1-based cursor on its first
// character, so the say-commands that follow read the result from its start. setLineText checks
// the size against the run's limit first.
void VLScriptRun::setJsonLine(QString text) {
    setLineText(std::move(text));
    position_ = 1;
}

// json|on parses the whole input, or the current line's text when the second parameter is current,
// and makes the result both root and current item. Any other first parameter drops the JSON state
// and every open foreach level, with the case of on ignored.
void VLScriptRun::json() {
    if (p_[0].compare(u"on", Qt::CaseInsensitive) == 0) {
        const bool current = p_[1].compare(u"current", Qt::CaseInsensitive) == 0;
        const VLJSONValue parsed = VLJSONValue::parse(current ? lineText_.text() : input_);
        jsonRoot_ = parsed;
        jsonCurrent_ = parsed;
        return;
    }
    jsonRoot_.reset();
    jsonCurrent_.reset();
    foreachKeys_.clear();
    foreachStarts_.clear();
    foreachIndexes_.clear();
    foreachReverse_.clear();
    foreachParents_.clear();
    foreachCounters_.clear();
}

// An object member becomes the current item and leaves the line empty. Any other member is written
// to the line: booleans and numbers through itemText, the rest through plainText. The previous
// item is not pushed on selectStack_, so json_unselect_object cannot return from this selection.
void VLScriptRun::jsonSelect() {
    const VLJSONValue value = currentItem().member(p_[0]);
    if (value.isObject()) {
        jsonCurrent_ = value;
        setJsonLine(QString());
        return;
    }
    setJsonLine(value.isBoolean() || value.isNumber() ? value.itemText() : value.plainText());
}

// Unlike json_select, the previous current item is pushed on selectStack_ so json_unselect_object
// can restore it. The line gets the member's name as the sign of success. A non-object empties the
// line and keeps the current item.
void VLScriptRun::jsonSelectObject() {
    const VLJSONValue value = currentItem().member(p_[0]);
    if (value.isObject()) {
        selectStack_.push_back(*jsonCurrent_);
        jsonCurrent_ = value;
        setJsonLine(p_[0]);
        return;
    }
    setJsonLine(QString());
}

void VLScriptRun::jsonUnselectObject() {
    // Called only so that a run with no JSON fails here. With an empty stack the command does
    // nothing; otherwise it pops one level, so nested selections are undone in reverse order.
    currentItem();
    if (selectStack_.empty())
        return;
    jsonCurrent_ = selectStack_.back();
    selectStack_.pop_back();
}

// A 1-based index in the second parameter selects one element. An object element becomes current,
// pushed as in json_select_object, with the array's name on the line; any other element goes to
// the line as plain text. Without a usable index, every element is joined with the third parameter
// between them.
void VLScriptRun::jsonSelectArray() {
    const VLJSONValue value = currentItem().member(p_[0]);
    if (!value.isArray()) {
        setJsonLine(QString());
        return;
    }
    const auto index = optionalNumber(p_[1]);
    // An index of 0, a negative index or text that is no integer all take the join branch below;
    // an index past the array's end stops the run.
    if (index && *index >= 1) {
        if (value.count() < *index)
            fail(Code::invalidJSONArrayIndex);
        const VLJSONValue element = value.element(qsizetype(*index - 1));
        if (element.isObject()) {
            selectStack_.push_back(*jsonCurrent_);
            jsonCurrent_ = element;
            setJsonLine(p_[0]);
        } else {
            setJsonLine(element.plainText());
        }
        return;
    }
    QString joined;
    for (qsizetype k = 0; k < value.count(); ++k) {
        if (k > 0)
            joined += p_[2];
        joined += value.element(k).plainText();
        // Checked after each element, so an oversized array stops the run as soon as the limit is
        // passed.
        checkSize(joined.size());
    }
    setJsonLine(std::move(joined));
}

// Collects the scalar member named by the second parameter from each element of the array named by
// the first, then joins them. The separator goes between items and closing before the last one.
// For example, a, b, c with ", " and " and " give "a, b and c": at i=0, i+2 is 2, not 3, so the
// separator follows; at i=1, i+2 equals 3, so closing follows.
void VLScriptRun::jsonSelectMany() {
    const VLJSONValue& item = currentItem();
    const QString& separator = p_[2];
    const QString& closing = p_[3].isEmpty() ? p_[2] : p_[3];
    // An empty fifth parameter means no limit. A non-empty one that is no integer becomes 0, and a
    // limit below 1 is also ignored below.
    const std::optional<std::int64_t> limit =
        p_[4].isEmpty() ? std::nullopt : std::optional(optionalNumber(p_[4]).value_or(0));
    // With keepEmpty, elements whose member is missing or not a scalar keep their place as empty
    // items; otherwise they are dropped before the limit is applied.
    const bool keepEmpty = optionalNumber(p_[5]).value_or(0) >= 1;
    const VLJSONValue array = item.member(p_[0]);
    if (!array.isArray()) {
        setJsonLine(QString());
        return;
    }
    std::vector<QString> items;
    for (qsizetype k = 0; k < array.count(); ++k) {
        const VLJSONValue member = array.element(k).member(p_[1]);
        if (member.isBoolean() || member.isNumber() || member.isString())
            items.push_back(member.itemText());
        else if (keepEmpty)
            items.emplace_back();
    }
    std::size_t taken = items.size();
    // The limit counts the items kept. A limit of 2 over a, b, c gives "a" + closing + "b", since
    // i+2 already equals 2 at i=0.
    if (limit && *limit >= 1)
        taken = std::min<std::size_t>(taken, std::size_t(*limit));
    QString joined;
    for (std::size_t i = 0; i < taken; ++i) {
        joined += items[i];
        if (i + 1 < taken)
            joined += i + 2 == taken ? closing : separator;
        checkSize(joined.size());
    }
    setJsonLine(std::move(joined));
}

// Writes to the line the array's length when no member name is given or keepEmpty is on. Otherwise
// it writes the number of elements whose member is a boolean, number or string, which is the
// number of items json_select_many would collect without its limit.
void VLScriptRun::jsonSelectManyCount() {
    const VLJSONValue& item = currentItem();
    const bool keepEmpty = optionalNumber(p_[2]).value_or(0) >= 1;
    const VLJSONValue array = item.member(p_[0]);
    if (!array.isArray()) {
        setJsonLine(QString());
        return;
    }
    qsizetype count = 0;
    if (p_[1].isEmpty() || keepEmpty) {
        count = array.count();
    } else {
        for (qsizetype k = 0; k < array.count(); ++k) {
            const VLJSONValue member = array.element(k).member(p_[1]);
            if (member.isBoolean() || member.isNumber() || member.isString())
                ++count;
        }
    }
    setJsonLine(QString::number(count));
}

void VLScriptRun::jsonForeach() {
    startForeach(false);
}

void VLScriptRun::jsonForeachReverse() {
    startForeach(true);
}

// Opens a loop level by pushing one entry on each of the six per-level stacks, and writes the
// element count to the line. foreachArray_ holds only the innermost array and is looked up again
// from the parent and key when a level closes. The stored start is this command's pc_; since
// execute increments pc_ after a jump, the body resumes at the command after this one.
void VLScriptRun::startForeach(bool reverse) {
    // Copied, since jsonCurrent_ is reassigned below while this value is kept as the level's
    // parent.
    const VLJSONValue item = currentItem();
    foreachArray_ = loopArray(item, p_[0]);
    const qsizetype count = foreachArray_ ? foreachArray_->count() : 0;
    foreachKeys_.push_back(p_[0]);
    foreachStarts_.push_back(pc_);
    // A reverse loop starts at the last element. With no elements the index is 0, the body runs
    // once with the current item unchanged, and the end command then finds no next index and
    // closes the level.
    foreachIndexes_.push_back(reverse ? std::max<qsizetype>(count - 1, 0) : 0);
    foreachReverse_.push_back(reverse ? 1 : 0);
    foreachParents_.push_back(item);
    foreachCounters_.push_back(1);
    setJsonLine(QString::number(count));
    if (count > 0)
        jsonCurrent_ = foreachArray_->element(reverse ? count - 1 : 0);
}

// Serves both json_foreach_end and json_foreach_continue. If the next index in the loop's
// direction lies inside the array, that element becomes current, the counter rises and control
// jumps back to the loop's start. Otherwise the level is popped. The outer level, if any, gets its
// parent back as current and its array and current element looked up again; with no level left,
// the root is current again.
void VLScriptRun::jsonForeachEnd() {
    currentItem();
    // With no open loop there is no pass to go on with.
    if (foreachIndexes_.empty() || foreachKeys_.empty())
        fail(Code::counterNotAvailable);
    const std::int64_t index = foreachIndexes_.back();
    // The index is popped first and pushed back only when the loop goes on, so on exit it is
    // already gone while the other stacks are popped below.
    foreachIndexes_.pop_back();
    const std::int64_t next = foreachReverse_.back() == 1 ? index - 1 : index + 1;
    // For a forward loop over 3 elements the indexes run 0, 1, 2. At 2 the next index is 3, which
    // is not below 3, so the level closes after three passes.
    if (foreachArray_ && next >= 0 && next < foreachArray_->count()) {
        foreachIndexes_.push_back(next);
        jsonCurrent_ = foreachArray_->element(qsizetype(next));
        ++foreachCounters_.back();
        pc_ = foreachStarts_.back();
        return;
    }
    foreachKeys_.pop_back();
    foreachParents_.pop_back();
    foreachStarts_.pop_back();
    foreachReverse_.pop_back();
    foreachCounters_.pop_back();
    if (foreachParents_.empty()) {
        jsonCurrent_ = jsonRoot_;
        if (foreachArray_)
            foreachArray_ = VLJSONValue();
        return;
    }
    const VLJSONValue parent = foreachParents_.back();
    jsonCurrent_ = parent;
    // The outer loop's array is found again from its stored parent and key, because foreachArray_
    // held only the inner one.
    foreachArray_ = loopArray(parent, foreachKeys_.back());
    if (foreachArray_ && !foreachIndexes_.empty() && foreachIndexes_.back() >= 0 &&
        foreachIndexes_.back() < foreachArray_->count())
        jsonCurrent_ = foreachArray_->element(qsizetype(foreachIndexes_.back()));
}

// Appends the innermost loop's pass number, starting at 1, to the output. A width pads it with
// zeros through printf: width 3 and counter 7 give "007". A negative width puts the '-' flag into
// the format, which left-justifies with spaces instead.
void VLScriptRun::jsonForeachCounter() {
    if (foreachCounters_.empty())
        fail(Code::counterNotAvailable);
    const std::int64_t counter = foreachCounters_.back();
    const auto width = optionalNumber(p_[0]);
    if (!width) {
        appendOutput(QString::number(counter));
        return;
    }
    // The width pads the text, so it is held to the size limit before it is printed.
    const qsizetype maxUnits = options_.maxTextBytes / qsizetype(sizeof(QChar));
    if (*width > maxUnits || *width < -maxUnits)
        failLimit();
    const QByteArray format = "%0" + QByteArray::number(qlonglong(*width)) + "lld";
    // The first call only measures. The buffer gets one more byte for the terminator, which resize
    // then drops.
    const int size = std::snprintf(nullptr, 0, format.constData(), static_cast<long long>(counter));
    QByteArray text(std::max(size, 0) + 1, '\0');
    std::snprintf(text.data(), std::size_t(text.size()), format.constData(),
                  static_cast<long long>(counter));
    text.resize(std::max(size, 0));
    appendOutput(QString::fromLatin1(text));
}

// Switches the trimming that trimmedIfOn applies to later say-commands. Any value other than on or
// off, with case ignored, fails at the first parameter.
void VLScriptRun::trim() {
    if (p_[0].compare(u"on", Qt::CaseInsensitive) == 0)
        trimOutput_ = true;
    else if (p_[0].compare(u"off", Qt::CaseInsensitive) == 0)
        trimOutput_ = false;
    else
        throw VLWebSourceParserError::atParameter(Code::unexpectedParameter, line_, 1);
}

// Records this command's pc_ as the loop's start, and while jumps back to it. A nonzero doIndex_
// marks an open loop, so a second do before while has left the loop fails.
void VLScriptRun::doCommand() {
    if (doIndex_ != 0)
        fail(Code::nestingOfDoNotAllowed);
    doIndex_ = pc_;
}

// With no first parameter, the loop repeats while anything of the line is left after the cursor,
// and the whole run ends when nothing is. With one, the characters at the cursor are compared with
// it under canonical equivalence: equal repeats the loop and unequal leaves it. If too few
// characters are left to compare, the run ends.
void VLScriptRun::whileCommand() {
    const QStringView restText = rest();
    if (p_[0].isEmpty()) {
        if (restText.isEmpty()) {
            finished_ = true;
            return;
        }
        // This form returns before whileCount_ is raised, so it neither counts toward nor obeys a
        // limit.
        pc_ = doIndex_;
        return;
    }
    const qsizetype wanted = vlunicode::characterCount(p_[0]);
    const std::int64_t available =
        position_ >= 1 ? std::int64_t(lineText_.length()) - (position_ - 1) : 0;
    if (available < wanted) {
        finished_ = true;
        return;
    }
    const QString subject = lineText_.mid(qsizetype(position_ - 1), wanted).toString();
    const auto limit =
        p_[1].isEmpty() ? std::nullopt : std::optional(optionalNumber(p_[1]).value_or(0));
    // A limited loop is left once the count of while passes has reached its limit, so a later
    // loop with a lower limit than the count so far still ends.
    if (limit && *limit >= 0 && whileCount_ >= *limit)
        doIndex_ = 0;
    else if (vlunicode::canonicallyEqual(subject, p_[0]))
        pc_ = doIndex_;
    else
        doIndex_ = 0;
    // Saturates instead of overflowing the count.
    if (whileCount_ < std::numeric_limits<std::int64_t>::max())
        ++whileCount_;
}
