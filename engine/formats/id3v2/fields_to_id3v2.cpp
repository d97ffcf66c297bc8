#include "formats/id3v2/fields_to_id3v2.h"

#include "formats/ascii_case.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/id3v2_field_tables.h"
#include "formats/id3v2/id3v2_other_tags.h"
#include "formats/id3v2/id3v2_ratings.h"
#include "formats/id3v2/id3v2_text.h"
#include "formats/id3v2/id3v2_to_fields.h"
#include "formats/id3v2/text_encoding.h"
#include "formats/id3v2/txxx_names.h"
#include "handler/audio_file_handler.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace {

// Extra zero bytes after the text of iTunes comments, as iTunes writes them for ID3v2.3 readers.
// ID3v2.4 gets none: there a zero separates values, so each would read as another, empty value.
constexpr size_t kITunesCommentPadding = 1;
constexpr size_t kITunesGaplessPadding = 2;

// A comment or lyrics frame of the tag being replaced, or a comment whose language the record
// carries beside its fields. The record's fields keep no language for comments (and none for
// lyrics typed without one), so a new frame with the same description and text takes this
// frame's language instead of the default; each lends it once, the record's own first.
struct TReplacedText {
    uint32_t identifier = 0;
    std::string language;  // the three bytes as stored
    std::string description;
    std::string text;
    bool lent = false;
};

struct WriteContext {
    int encoding;  // the version setting, also the encoding byte of text frames
    bool version24;
    TID3v2Tag& tag;
    const meta_data::IMetaData_v2& record;
    meta_data::IMetaDataStore& store;
    ID3v2FieldMarks marks;
    std::vector<TReplacedText> replaced;
    // The POPM frames of the tag being replaced: a rating left as it was keeps its frame.
    OldPopularimeters old_ratings;
    // The "HHMM" of the old tag's TIME frame, when it holds a valid time, else (when the old tag
    // has no TIME frame) the time the record carries beside its fields; set to empty once the
    // year has taken it into TDRC.
    std::string old_time;
    // Whether `old_time` is the record's: no TIME frame of the old tag stays to hold it.
    bool time_from_record = false;
    // The managed frames of the ID3v2.3 tag being replaced; none for a new tag or another
    // version.
    const TID3v2FrameList* replaced_v23 = nullptr;
};

// Encoding byte, three language bytes, description, text: the layout of COMM and USLT. A payload
// that is too short or has no valid encoding byte lends nothing.
std::optional<TReplacedText> ReplacedText(const TID3v2Frame& frame) {
    const ID3v2Payload& payload = frame.payload;
    if (payload.size() < 4 || payload[0] > kID3v2EncodingUtf8)
        return std::nullopt;
    TReplacedText old;
    old.identifier = frame.identifier;
    old.language.assign(payload.begin() + 1, payload.begin() + 4);
    size_t next = 0;
    old.description = GetID3v2TextValueAt(payload, 4, next);
    if (next > payload.size())
        return std::nullopt;
    size_t after = 0;
    old.text = GetID3v2TextValueAt(payload, next, after);
    return old;
}

// The comments whose languages the record carries beside its fields (read from another file, as
// a pasted copy of its tag is): they lend their languages first.
std::vector<TReplacedText> RecordCommentLanguages(const meta_data::IMetaData_v2& record) {
    std::vector<TReplacedText> texts;
    for (ID3v2CommentLanguage& comment : ID3v2CommentLanguages(record)) {
        texts.push_back({ID3v2FrameId("COMM"), std::move(comment.language),
                         std::move(comment.description), std::move(comment.text)});
    }
    return texts;
}

std::vector<TReplacedText> ReplacedTexts(const meta_data::IMetaData_v2& record,
                                         const TID3v2FrameList* frames) {
    std::vector<TReplacedText> texts = RecordCommentLanguages(record);
    if (frames == nullptr)
        return texts;
    for (const TID3v2Frame& frame : *frames) {
        if (frame.identifier != ID3v2FrameId("COMM") && frame.identifier != ID3v2FrameId("USLT"))
            continue;
        if (auto old = ReplacedText(frame))
            texts.push_back(std::move(*old));
    }
    return texts;
}

OldPopularimeters OldRatings(const TID3v2FrameList* frames) {
    OldPopularimeters ratings;
    if (frames == nullptr)
        return ratings;
    for (const TID3v2Frame& frame : *frames) {
        if (frame.identifier == ID3v2FrameId("POPM") && !frame.stored)
            ratings.push_back(&frame);
    }
    return ratings;
}

// The language of the first old frame of that kind with the same description and text that has
// not lent its language yet; `fallback` when there is none.
std::string_view KeptLanguage(WriteContext& context, std::string_view id,
                              std::string_view description, std::string_view text,
                              std::string_view fallback) {
    for (TReplacedText& old : context.replaced) {
        if (old.lent || old.identifier != ID3v2FrameId(id) || old.description != description ||
            old.text != text) {
            continue;
        }
        old.lent = true;
        return old.language;
    }
    return fallback;
}

std::vector<std::string_view> ValuesOf(const meta_data::IMetaData_v2& record, size_t index) {
    std::vector<std::string_view> values;
    for (size_t j = 0; j < record.MetaEnumValueCount(index); ++j) {
        values.emplace_back(record.MetaEnumValue(index, j));
    }
    return values;
}

std::string_view FirstValue(const meta_data::IMetaData_v2& record, size_t index) {
    return record.MetaEnumValueCount(index) > 0 ? record.MetaEnumValue(index, 0) : "";
}

ID3v2Payload& AppendFrame(TID3v2Tag& tag, std::string_view id) {
    TID3v2Frame& frame = AppendID3v2Frame(tag);
    frame.identifier = ID3v2FrameId(id);
    return frame.payload;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
    const size_t start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Strings written one after the other, each in the frame's encoding with its terminator.
void SetStrings(ID3v2Payload& payload, const std::vector<std::string_view>& strings, int encoding) {
    if (strings.empty())
        return;
    SetID3v2TextFrame(payload, strings[0], encoding);
    for (size_t i = 1; i < strings.size(); ++i) AppendID3v2String(payload, strings[i]);
}

long CInteger(std::string_view text) {
    return std::strtol(std::string(text).c_str(), nullptr, 10);
}

std::string ReplaceSlashes(std::string_view text) {
    std::string result(text);
    std::replace(result.begin(), result.end(), '/', '_');
    return result;
}

bool IsLatinTextFrame(std::string_view id) {
    return std::find(ID3v2LatinTextFrames.begin(), ID3v2LatinTextFrames.end(), id) !=
           ID3v2LatinTextFrames.end();
}

void TextFrame(std::string_view id, const std::vector<std::string_view>& values,
               WriteContext& context) {
    const int requested = IsLatinTextFrame(id) ? kID3v2EncodingLatin1 : context.encoding;
    const int encoding = ID3v2FrameEncoding(requested, context.version24, values);
    SetStrings(AppendFrame(context.tag, id), values, encoding);
}

void TextFieldToFrame(std::string_view field, std::string_view id, WriteContext& context) {
    const size_t index = ClaimField(context.record, field, context.marks);
    if (index == meta_data::npos)
        return;
    TextFrame(id, ValuesOf(context.record, index), context);
}

// Whether the text begins with the pattern, in which '#' stands for any digit.
bool BeginsWithPattern(std::string_view text, std::string_view pattern) {
    if (text.size() < pattern.size())
        return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '#' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int TwoDigits(std::string_view text, size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool IsDayMonth(std::string_view ddmm, int year) {
    if (!BeginsWithPattern(ddmm, "####") || ddmm.size() != 4)
        return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int day = TwoDigits(ddmm, 0);
    const int month = TwoDigits(ddmm, 2);
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
        return false;
    return month != 2 || day < 29 || IsLeapYear(year);
}

// An ID3v2.3 date (TYER "2011", TDAT "0605", maybe TIME "0708") written as ID3v2.4: TDRC gets
// "2011-05-06" (or "2011-05-06T07:08"), so the day stays in the frame every reader shows, and no
// TXXX:DATE is written. Any other year or date is left to the usual steps. The time comes from
// the old tag's TIME frame, which the record does not hold; it is then not carried over.
void CombinedDateFrame(std::string_view field, std::string_view id, WriteContext& context) {
    const meta_data::IMetaData_v2& record = context.record;
    const size_t year_index = record.MetaFind(std::string(field).c_str());
    const size_t date_index = record.MetaFind("DATE");
    if (year_index == meta_data::npos || date_index == meta_data::npos ||
        context.marks.get(year_index) || context.marks.get(date_index) ||
        record.MetaEnumValueCount(date_index) != 1) {
        TextFieldToFrame(field, id, context);
        return;
    }
    const std::string_view year = FirstValue(record, year_index);
    const std::string_view date = FirstValue(record, date_index);
    if (year.size() != 4 || !BeginsWithPattern(year, "####") ||
        !IsDayMonth(date, std::stoi(std::string(year)))) {
        TextFieldToFrame(field, id, context);
        return;
    }
    context.marks.set(year_index, true);
    context.marks.set(date_index, true);
    std::string timestamp = std::string(year) + "-" + std::string(date.substr(2, 2)) + "-" +
                            std::string(date.substr(0, 2));
    if (!context.old_time.empty()) {
        timestamp += "T" + context.old_time.substr(0, 2) + ":" + context.old_time.substr(2, 2);
        context.old_time.clear();
    }
    std::vector<std::string_view> values = ValuesOf(record, year_index);
    values[0] = timestamp;
    TextFrame(id, values, context);
}

// The non-empty strings of a text frame, as the reader takes them; none when it does not read.
std::optional<std::vector<std::string>> FrameStrings(const TID3v2Frame& frame) {
    try {
        std::vector<std::string> strings;
        const size_t count = CountID3v2TextValues(frame.payload);
        ID3v2TextCursor cursor;
        for (size_t i = 0; i < count; ++i) {
            std::string text = GetID3v2TextValue(frame.payload, i, &cursor);
            text.resize(std::min(text.size(), text.find('\0')));
            if (!text.empty())
                strings.push_back(std::move(text));
        }
        return strings;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An ID3v2.3 tag holding a TDRC frame beside its TYER (as some taggers write both) keeps that
// frame as it was while the year holds every value the frame gave it and one more: those values
// are the frame's date, taken out of `years`, and the others are the TYER date. So a save of
// other fields leaves both dates as they were; a year that holds the frame's values alone is
// written as ID3v2.3 keeps a date.
void KeepTimestampFrames(std::vector<std::string_view>& years, WriteContext& context) {
    if (context.replaced_v23 == nullptr)
        return;
    const TID3v2FrameList& frames = *context.replaced_v23;
    const auto holds = [&frames](std::string_view id) {
        return std::any_of(frames.begin(), frames.end(), [id](const TID3v2Frame& frame) {
            return frame.identifier == ID3v2FrameId(id) && !frame.stored;
        });
    };
    if (!holds("TYER") || !holds("TDRC"))
        return;
    for (const TID3v2Frame& frame : frames) {
        if (frame.identifier != ID3v2FrameId("TDRC") || frame.stored)
            continue;
        const std::optional<std::vector<std::string>> strings = FrameStrings(frame);
        if (!strings || strings->empty())
            continue;
        std::vector<std::string_view> rest = years;
        const bool held = std::all_of(strings->begin(), strings->end(), [&rest](const auto& text) {
            const auto value = std::find(rest.begin(), rest.end(), text);
            if (value == rest.end())
                return false;
            rest.erase(value);
            return true;
        });
        if (!held || rest.empty())
            continue;
        AppendID3v2Frame(context.tag) = frame;
        years = std::move(rest);
    }
}

// ID3v2.4 keeps a whole timestamp ("2011-05-06T07:08") in TDRC; ID3v2.3 spreads it over TYER
// (four digits, other lengths are lost to other readers), TDAT ("DDMM") and TIME ("HHMM"). A
// value that begins with four digits puts those into TYER, and the first value's day and time
// into TDAT and TIME when the record has no DATE or TIME field of its own (DATE has its own
// step). A value that does not begin with four digits goes into TYER whole. A day without a time
// of its own gets the time the record carries beside its fields, where no TIME frame of the old
// tag stays. The values of a TDRC frame that the old ID3v2.3 tag held beside TYER stay in it
// (KeepTimestampFrames).
void YearFrames(std::string_view field, std::string_view id, WriteContext& context) {
    if (context.version24) {
        CombinedDateFrame(field, id, context);
        return;
    }
    const size_t index = ClaimField(context.record, field, context.marks);
    if (index == meta_data::npos)
        return;
    std::vector<std::string_view> years = ValuesOf(context.record, index);
    KeepTimestampFrames(years, context);
    const std::string_view first = years.empty() ? std::string_view() : years.front();
    for (std::string_view& year : years) {
        if (BeginsWithPattern(year, "####"))
            year = year.substr(0, 4);
    }
    TextFrame(id, years, context);

    if (BeginsWithPattern(first, "####-##-##") &&
        context.record.MetaFind("DATE") == meta_data::npos) {
        const std::string day_month =
            std::string(first.substr(8, 2)) + std::string(first.substr(5, 2));
        TextFrame("TDAT", {day_month}, context);
    }
    if (context.record.MetaFind("TIME") != meta_data::npos)
        return;
    if (BeginsWithPattern(first, "####-##-##T##:##")) {
        const std::string time =
            std::string(first.substr(11, 2)) + std::string(first.substr(14, 2));
        TextFrame("TIME", {time}, context);
    } else if (context.time_from_record && !context.old_time.empty() &&
               (BeginsWithPattern(first, "####-##-##") ||
                context.record.MetaFind("DATE") != meta_data::npos)) {
        TextFrame("TIME", {context.old_time}, context);
    }
}

// A genre that starts with "(" would read as references to the ID3v1 list: ID3v2.3 writes it
// with the escape "((" always; ID3v2.4 only where the plain text would not read back as itself.
std::string GenreString(std::string_view genre, bool version24) {
    if (!genre.starts_with('(') ||
        (version24 && ID3v2GenresOf(genre, true) == std::vector<std::string>{std::string(genre)}))
        return std::string(genre);
    return "(" + std::string(genre);
}

void GenreFrame(std::string_view field, std::string_view id, WriteContext& context) {
    const size_t index = ClaimField(context.record, field, context.marks);
    if (index == meta_data::npos)
        return;
    std::vector<std::string> genres;
    for (const std::string_view genre : ValuesOf(context.record, index))
        genres.push_back(GenreString(genre, context.version24));
    TextFrame(id, std::vector<std::string_view>(genres.begin(), genres.end()), context);
}

void CommentFrames(WriteContext& context) {
    const meta_data::IMetaData_v2& record = context.record;
    for (size_t i = 0; i < record.MetaGetCount(); ++i) {
        const std::string_view name = record.MetaEnumName(i);
        if (!StartsWithIgnoringCase(name, "COMMENT") || context.marks.get(i))
            continue;
        context.marks.set(i, true);
        std::string_view description = WithoutLeadingBlanks(name.substr(7));
        size_t padding = 0;
        int requested = context.encoding;
        for (const std::string_view known : CommentDescriptionTable) {
            if (!EqualsIgnoringAsciiCase(known, description))
                continue;
            description = known;
            if (known.starts_with("iTun")) {
                requested = kID3v2EncodingLatin1;
                padding = known == "iTunPGAP" ? kITunesGaplessPadding : kITunesCommentPadding;
            }
            break;
        }
        for (const std::string_view text : ValuesOf(record, i)) {
            const int encoding =
                ID3v2FrameEncoding(requested, context.version24, {description, text});
            const std::string_view language =
                KeptLanguage(context, "COMM", description, text, DefaultCommentLanguage);
            ID3v2Payload& payload = AppendFrame(context.tag, "COMM");
            payload.push_back(static_cast<uint8_t>(encoding));
            payload.insert(payload.end(), language.begin(), language.begin() + 3);
            AppendID3v2String(payload, description);
            AppendID3v2String(payload, text);
            if (encoding == kID3v2EncodingLatin1 && !context.version24)
                payload.insert(payload.end(), padding, 0);
        }
    }
}

// "role:person;role:person;" to the strings role, person, role, person.
std::vector<std::string_view> PeopleStrings(std::string_view value) {
    std::vector<std::string_view> strings;
    for (size_t semicolon; (semicolon = value.find(';')) != std::string_view::npos;) {
        const std::string_view pair = value.substr(0, semicolon);
        const size_t colon = pair.find(':');
        strings.push_back(pair.substr(0, colon));
        strings.push_back(colon == std::string_view::npos ? std::string_view()
                                                          : pair.substr(colon + 1));
        value.remove_prefix(semicolon + 1);
    }
    return strings;
}

void PeopleFieldToFrames(std::string_view field, std::string_view id, WriteContext& context) {
    const size_t index = ClaimField(context.record, field, context.marks);
    if (index == meta_data::npos)
        return;
    for (const std::string_view value : ValuesOf(context.record, index)) {
        const std::vector<std::string_view> strings = PeopleStrings(value);
        const int encoding = ID3v2FrameEncoding(context.encoding, context.version24, strings);
        SetStrings(AppendFrame(context.tag, id), strings, encoding);
    }
}

void CompilationFrames(std::string_view field, std::string_view id, WriteContext& context) {
    const size_t index = ClaimField(context.record, field, context.marks);
    if (index == meta_data::npos)
        return;
    for (const std::string_view value : ValuesOf(context.record, index)) {
        SetID3v2TextFrame(AppendFrame(context.tag, id), CInteger(value) != 0 ? "1" : "0",
                          kID3v2EncodingLatin1);
    }
}

void PodcastFrames(std::string_view field, std::string_view id, WriteContext& context) {
    const size_t index = ClaimField(context.record, field, context.marks);
    if (index == meta_data::npos)
        return;
    for (const std::string_view value : ValuesOf(context.record, index)) {
        if (CInteger(value) != 0)
            AppendFrame(context.tag, id).assign(4, 0);
    }
}

void LyricsFrames(std::string_view field, std::string_view id, WriteContext& context) {
    const size_t index = ClaimField(context.record, field, context.marks);
    if (index == meta_data::npos)
        return;
    for (const std::string_view value : ValuesOf(context.record, index)) {
        std::string_view language = DefaultCommentLanguage;
        std::string_view description;
        std::string_view lyrics = value;
        if (const std::optional<ID3v2LyricsParts> parts = SplitID3v2Lyrics(value)) {
            language = parts->language;
            description = parts->description;
            lyrics = parts->lyrics;
        } else {
            language = KeptLanguage(context, id, description, lyrics, language);
        }
        const int encoding =
            ID3v2FrameEncoding(context.encoding, context.version24, {description, lyrics});
        ID3v2Payload& payload = AppendFrame(context.tag, id);
        payload.push_back(static_cast<uint8_t>(encoding));
        payload.insert(payload.end(), language.begin(), language.begin() + 3);
        AppendID3v2String(payload, description);
        AppendID3v2String(payload, lyrics);
    }
}

void UrlFieldToFrames(std::string_view field, std::string_view id, WriteContext& context) {
    const size_t index = ClaimField(context.record, field, context.marks);
    if (index == meta_data::npos)
        return;
    for (const std::string_view value : ValuesOf(context.record, index)) {
        AppendLatinBytes(AppendFrame(context.tag, id), value);
    }
}

void MovementFrame(std::string_view field, std::string_view id, WriteContext& context) {
    const size_t index = ClaimField(context.record, field, context.marks);
    if (index == meta_data::npos)
        return;
    const size_t total = ClaimField(context.record, "MOVEMENTTOTAL", context.marks);
    const std::string_view movement = FirstValue(context.record, index);
    std::string text;
    const size_t slash = movement.find('/');
    if (slash != std::string_view::npos) {
        text =
            std::string(movement.substr(0, slash + 1)) + ReplaceSlashes(movement.substr(slash + 1));
    } else {
        text = movement;
        if (total != meta_data::npos)
            text += "/" + ReplaceSlashes(FirstValue(context.record, total));
    }
    ID3v2Payload& payload = AppendFrame(context.tag, id);
    const int encoding = ID3v2FrameEncoding(kID3v2EncodingLatin1, context.version24, {text});
    if (encoding == kID3v2EncodingLatin1) {
        SetID3v2LatinFrame(payload, text);
    } else {
        SetID3v2TextFrame(payload, text, encoding);
    }
}

void RunStep(const ID3v2WriteStep& step, WriteContext& context) {
    const char* frame = context.version24 ? step.frame_v24 : step.frame_v23;
    if (frame == nullptr)
        return;
    const std::string_view id = frame;
    switch (step.kind) {
        case ID3v2WriteKind::kText:
            TextFieldToFrame(step.field, id, context);
            break;
        case ID3v2WriteKind::kComments:
            CommentFrames(context);
            break;
        case ID3v2WriteKind::kPeople:
            PeopleFieldToFrames(step.field, id, context);
            break;
        case ID3v2WriteKind::kCompilation:
            CompilationFrames(step.field, id, context);
            break;
        case ID3v2WriteKind::kPodcast:
            PodcastFrames(step.field, id, context);
            break;
        case ID3v2WriteKind::kRating:
            PopularimeterRatings(step.field, context.record, context.tag, context.marks,
                                 &context.old_ratings);
            break;
        case ID3v2WriteKind::kLyrics:
            LyricsFrames(step.field, id, context);
            break;
        case ID3v2WriteKind::kUniqueFileId:
            UniqueFileIdFrames(step.field, context.record, context.store, context.tag,
                               context.marks);
            break;
        case ID3v2WriteKind::kUrl:
            UrlFieldToFrames(step.field, id, context);
            break;
        case ID3v2WriteKind::kMovement:
            MovementFrame(step.field, id, context);
            break;
        case ID3v2WriteKind::kYear:
            YearFrames(step.field, id, context);
            break;
        case ID3v2WriteKind::kGenre:
            GenreFrame(step.field, id, context);
            break;
    }
}

// Fields no step claimed: names starting with "www" become WXXX (first value only), all others
// TXXX with every value.
void UserDefinedFrames(WriteContext& context) {
    const meta_data::IMetaData_v2& record = context.record;
    for (size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (context.marks.get(i))
            continue;
        context.marks.set(i, true);
        const std::string_view name = record.MetaEnumName(i);
        if (StartsWithIgnoringCase(name, "www")) {
            const std::string_view description = WithoutLeadingBlanks(name.substr(3));
            const int encoding =
                ID3v2FrameEncoding(context.encoding, context.version24, {description});
            SetID3v2TextAndLatin(AppendFrame(context.tag, "WXXX"), description,
                                 FirstValue(record, i), encoding);
            continue;
        }
        std::vector<std::string_view> strings = ValuesOf(record, i);
        strings.insert(strings.begin(), TxxxFieldToDescription(name).value_or(name));
        const int encoding = ID3v2FrameEncoding(context.encoding, context.version24, strings);
        SetStrings(AppendFrame(context.tag, "TXXX"), strings, encoding);
    }
}

void PictureFrames(WriteContext& context) {
    const meta_data::IMetaData_v2& record = context.record;
    for (size_t i = 0; i < record.CoverGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        record.CoverGet(i, cover);
        const auto data = context.store.GetCoverData(cover->GetMD5());
        // Without its bytes the picture cannot be written; failing keeps the file as it is
        // rather than dropping the picture.
        if (data == nullptr || (data->GetData() == nullptr && data->GetSize() != 0)) {
            throw id3parser::writeError();
        }
        const std::string_view description = cover->GetDescription();
        const int encoding =
            ID3v2FrameEncoding(kID3v2EncodingLatin1, context.version24, {description});
        ID3v2Payload& payload = AppendFrame(context.tag, "APIC");
        payload.push_back(static_cast<uint8_t>(encoding));
        AppendLatinBytes(payload, cover->GetMimeType());
        payload.push_back(0);
        payload.push_back(static_cast<uint8_t>(cover->GetType()));
        AppendID3v2String(payload, description);
        if (data->GetData() != nullptr) {
            payload.insert(payload.end(), data->GetData(), data->GetData() + data->GetSize());
        }
    }
}

// A frame kept as found, and a frame that gives no field in a tag of that major version, were
// never read into the record, so nothing the record holds replaces them.
bool IsManagedID3v2Frame(const TID3v2Frame& frame, int major_version) {
    if (frame.stored || ID3v2FrameGivesNoField(frame, major_version))
        return false;
    const std::string id = ID3v2FrameIdText(frame.identifier);
    return std::find(ID3v2ManagedFrames.begin(), ID3v2ManagedFrames.end(), id) !=
           ID3v2ManagedFrames.end();
}

// The "HHMM" of the first TIME frame among the frames, when it holds a valid time; else empty.
std::string OldTime(const TID3v2FrameList& frames) {
    for (const TID3v2Frame& frame : frames) {
        if (frame.identifier != ID3v2FrameId("TIME") || frame.stored)
            continue;
        try {
            const std::string time = GetID3v2TextValue(frame.payload, 0);
            return IsID3v2HourMinute(time) ? time : std::string();
        } catch (const std::exception&) {
            return {};
        }
    }
    return {};
}

// The description of a TXXX or WXXX frame; none for any other frame or a payload that does not
// read.
std::optional<std::string> UserFrameDescription(const TID3v2Frame& frame) {
    if (frame.identifier != ID3v2FrameId("TXXX") && frame.identifier != ID3v2FrameId("WXXX"))
        return std::nullopt;
    try {
        return GetID3v2TextValue(frame.payload, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether a frame of the new tag takes the place of a kept frame that gave no field: a tag holds
// one TCON frame, and one user-defined frame per description; the new one is what the record
// holds.
bool Supersedes(const TID3v2FrameList& frames, const TID3v2Frame& kept) {
    const auto description = UserFrameDescription(kept);
    return std::any_of(frames.begin(), frames.end(), [&](const TID3v2Frame& frame) {
        if (frame.identifier != kept.identifier)
            return false;
        if (frame.identifier == ID3v2FrameId("TCON"))
            return true;
        const auto other = UserFrameDescription(frame);
        return description && other && EqualsIgnoringAsciiCase(*other, *description);
    });
}

// A text frame kept from an ID3v2.4 tag for an ID3v2.3 one: UTF-8 and UTF-16BE, which ID3v2.3
// does not know, become UTF-16 with a byte order mark, string for string (a WXXX frame's URL is
// ISO-8859-1 in both versions and stays as it is). Frames of other kinds stay as they are.
void KeptTextInID3v23Encoding(TID3v2Frame& frame) {
    ID3v2Payload& payload = frame.payload;
    const bool url = frame.identifier == ID3v2FrameId("WXXX");
    if (frame.stored || (!url && (frame.identifier >> 24) != 'T') || payload.empty() ||
        (payload[0] != kID3v2EncodingUtf8 && payload[0] != kID3v2EncodingUtf16BE))
        return;
    ID3v2Payload converted{kID3v2EncodingUtf16};
    size_t offset = 1;
    while (offset < payload.size()) {
        size_t next = 0;
        AppendID3v2String(converted, GetID3v2TextValueAt(payload, offset, next));
        if (next > payload.size())  // the last string had no terminator
            converted.erase(converted.end() - 2, converted.end());
        offset = next;
        if (url) {
            if (offset < payload.size())
                converted.insert(converted.end(), payload.begin() + offset, payload.end());
            break;
        }
    }
    payload = std::move(converted);
}

// Appends the record's frames; answers whether the old time went into TDRC. Without a TIME frame
// in the old tag (`old_frames`, none for a new tag) the time is the one the record carries.
bool BuildFrames(int32_t id3v2_type, TID3v2Tag& tag, const meta_data::IMetaData_v2& record,
                 meta_data::IMetaDataStore& store, const TID3v2FrameList* replaced,
                 const TID3v2FrameList* old_frames, int old_major_version = 0) {
    std::string old_time = old_frames ? OldTime(*old_frames) : std::string();
    const bool time_from_record =
        !old_frames || std::none_of(old_frames->begin(), old_frames->end(), [](const auto& f) {
            return f.identifier == ID3v2FrameId("TIME");
        });
    if (time_from_record && IsID3v2HourMinute(record.InfoGet(kInfoID3v2Time)))
        old_time = record.InfoGet(kInfoID3v2Time);
    WriteContext context{id3v2_type,
                         id3v2_type == 3,
                         tag,
                         record,
                         store,
                         ID3v2FieldMarks(record.MetaGetCount()),
                         ReplacedTexts(record, replaced),
                         OldRatings(replaced),
                         old_time,
                         time_from_record,
                         id3v2_type != 3 && old_major_version == 3 ? replaced : nullptr};
    for (const ID3v2WriteStep& step : ID3v2WriteSteps) RunStep(step, context);
    UserDefinedFrames(context);
    PictureFrames(context);
    return !old_time.empty() && context.old_time.empty();
}

}  // namespace

int ID3v2FrameEncoding(int requested, bool version24, const std::vector<std::string_view>& texts) {
    if (requested != kID3v2EncodingLatin1)
        return requested;
    for (const std::string_view text : texts) {
        if (!FitsLatin1(text))
            return version24 ? kID3v2EncodingUtf8 : kID3v2EncodingUtf16;
    }
    return kID3v2EncodingLatin1;
}

void RemoveManagedID3v2Frames(TID3v2Tag& tag) {
    for (auto frame = tag.frames.begin(); frame != tag.frames.end();) {
        frame = IsManagedID3v2Frame(*frame, tag.major_version) ? RemoveID3v2Frame(tag, frame)
                                                               : std::next(frame);
    }
}

void FieldsToID3v2Frames(TID3v2Tag& tag, const meta_data::IMetaData_v2& record,
                         meta_data::IMetaDataStore& store) {
    FieldsToID3v2FramesAs(GetID3v2Type(), tag, record, store);
}

void FieldsToID3v2FramesAs(int32_t id3v2_type, TID3v2Tag& tag,
                           const meta_data::IMetaData_v2& record, meta_data::IMetaDataStore& store,
                           const TID3v2FrameList* replaced) {
    BuildFrames(id3v2_type, tag, record, store, replaced, nullptr);
}

void RebuildID3v2Frames(TID3v2Tag& tag, TID3v2Tag old_tag, const meta_data::IMetaData_v2& record,
                        meta_data::IMetaDataStore& store) {
    RebuildID3v2FramesAs(GetID3v2Type(), tag, std::move(old_tag), record, store);
}

void RebuildID3v2FramesAs(int32_t id3v2_type, TID3v2Tag& tag, TID3v2Tag old_tag,
                          const meta_data::IMetaData_v2& record, meta_data::IMetaDataStore& store) {
    TID3v2FrameList& old_frames = old_tag.frames;
    TID3v2FrameList replaced;
    for (auto frame = old_frames.begin(); frame != old_frames.end();) {
        const auto next = std::next(frame);
        if (IsManagedID3v2Frame(*frame, old_tag.major_version))
            replaced.splice(replaced.end(), old_frames, frame);
        frame = next;
    }
    tag.frames.clear();
    const bool time_taken =
        BuildFrames(id3v2_type, tag, record, store, &replaced, &old_frames, old_tag.major_version);
    // TIME is not a managed frame (the mapping reads none), but one written from the year, or a
    // time that TDRC took over, supersedes the old one. It is the time of the old tag's day
    // (TDAT): without a DATE field to give that day again, the date is the year's alone, its day
    // and time as the year has them, and the old time goes with the old day.
    const auto holds = [](const TID3v2FrameList& frames, std::string_view id) {
        return std::any_of(frames.begin(), frames.end(),
                           [id](const auto& f) { return f.identifier == ID3v2FrameId(id); });
    };
    const bool writes_time =
        time_taken || holds(tag.frames, "TIME") ||
        (holds(replaced, "TDAT") && record.MetaFind("DATE") == meta_data::npos);
    if (writes_time) {
        old_frames.remove_if(
            [](const auto& f) { return f.identifier == ID3v2FrameId("TIME") && !f.stored; });
    }
    old_frames.remove_if([&](const auto& f) { return !f.stored && Supersedes(tag.frames, f); });
    if (old_tag.major_version >= 4 && id3v2_type != 3) {
        for (TID3v2Frame& frame : old_frames) KeptTextInID3v23Encoding(frame);
    }
    tag.frames.splice(tag.frames.end(), old_frames);
}
