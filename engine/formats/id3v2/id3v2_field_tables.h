// The ID3v2 frame <-> record field tables. Reading maps frames to fields; writing walks
// ID3v2WriteSteps in order, and every field goes into the first step that claims it.
#pragma once

#include <array>
#include <string_view>

struct ID3v2FrameFieldPair {
    std::string_view frame;
    std::string_view field;
};

// Text frames read with one value per string.
inline constexpr std::array<ID3v2FrameFieldPair, 52> ID3v2TextFrameFields = {{
    {"TALB", "ALBUM"},
    {"TBPM", "BPM"},
    {"TCAT", "PODCASTCATEGORY"},
    {"TCOM", "COMPOSER"},
    {"TCOP", "COPYRIGHT"},
    {"TDAT", "DATE"},
    {"TDEN", "ENCODINGTIME"},
    {"TDES", "PODCASTDESC"},
    {"TDOR", "ORIGYEAR"},
    {"TDRC", "YEAR"},
    {"TDRL", "RELEASETIME"},
    {"TDTG", "TAGGINGTIME"},
    {"TENC", "ENCODEDBY"},
    {"TEXT", "LYRICIST"},
    {"TFLT", "FILETYPE"},
    {"TGID", "PODCASTID"},
    {"TIT1", "CONTENTGROUP"},
    {"TIT2", "TITLE"},
    {"TIT3", "SUBTITLE"},
    {"TKEY", "INITIALKEY"},
    {"TKWD", "PODCASTKEYWORDS"},
    {"TLAN", "LANGUAGE"},
    {"TLEN", "LENGTH"},
    {"TMED", "MEDIATYPE"},
    {"TMOO", "MOOD"},
    {"TOAL", "ORIGALBUM"},
    {"TOFN", "ORIGFILENAME"},
    {"TOLY", "ORIGLYRICIST"},
    {"TOPE", "ORIGARTIST"},
    {"TORY", "ORIGYEAR"},
    {"TOWN", "FILEOWNER"},
    {"TPE1", "ARTIST"},
    {"TPE2", "ALBUMARTIST"},
    {"TPE3", "CONDUCTOR"},
    {"TPE4", "MIXARTIST"},
    {"TPOS", "DISCNUMBER"},
    {"TPUB", "PUBLISHER"},
    {"TRCK", "TRACK"},
    {"TRSN", "NETRADIOSTATION"},
    {"TRSO", "NETRADIOOWNER"},
    {"TSO2", "ALBUMARTISTSORT"},
    {"TSOA", "ALBUMSORT"},
    {"TSOC", "COMPOSERSORT"},
    {"TSOP", "ARTISTSORT"},
    {"TSOT", "TITLESORT"},
    {"TSRC", "ISRC"},
    {"TSSE", "ENCODERSETTINGS"},
    {"TSST", "SETSUBTITLE"},
    {"TYER", "YEAR"},
    {"MVNM", "MOVEMENTNAME"},
    {"GRP1", "GROUPING"},
    {"WFED", "PODCASTURL"},
}};

// URL frames: the whole payload is one ISO-8859-1 value.
inline constexpr std::array<ID3v2FrameFieldPair, 8> ID3v2UrlFrameFields = {{
    {"WCOM", "WWWCOMMERCIALINFO"},
    {"WCOP", "WWWCOPYRIGHT"},
    {"WOAF", "WWWAUDIOFILE"},
    {"WOAR", "WWWARTIST"},
    {"WOAS", "WWWAUDIOSOURCE"},
    {"WORS", "WWWRADIOPAGE"},
    {"WPAY", "WWWPAYMENT"},
    {"WPUB", "WWWPUBLISHER"},
}};

// The frames the mapping writes itself; a rewrite replaces them and keeps every other frame.
inline constexpr std::array<std::string_view, 74> ID3v2ManagedFrames = {
    "APIC", "COMM", "GRP1", "IPLS", "MVIN", "MVNM", "PCST", "POPM", "TALB", "TBPM", "TCAT",
    "TCMP", "TCOM", "TCON", "TCOP", "TDAT", "TDEN", "TDES", "TDOR", "TDRC", "TDRL", "TDTG",
    "TENC", "TEXT", "TFLT", "TGID", "TIPL", "TIT1", "TIT2", "TIT3", "TKEY", "TKWD", "TLAN",
    "TLEN", "TMCL", "TMED", "TMOO", "TOAL", "TOFN", "TOLY", "TOPE", "TORY", "TOWN", "TPE1",
    "TPE2", "TPE3", "TPE4", "TPOS", "TPUB", "TRCK", "TRSN", "TRSO", "TSO2", "TSOA", "TSOC",
    "TSOP", "TSOT", "TSRC", "TSSE", "TSST", "TXXX", "TYER", "UFID", "USLT", "WCOM", "WCOP",
    "WFED", "WOAF", "WOAR", "WOAS", "WORS", "WPAY", "WPUB", "WXXX",
};

// Comment descriptions written in this spelling (matched without regard to case).
inline constexpr std::array<std::string_view, 23> CommentDescriptionTable = {
    "iTunNORM",
    "iTunSMPB",
    "iTunes_CDDB_IDs",
    "iTunPGAP",
    "MusicMatch_Mood",
    "MusicMatch_Situation",
    "MusicMatch_Tempo",
    "MusicMatch_Bio",
    "MusicMatch_Preference",
    "MusicMatch_TrackArtist",
    "Songs-DB_Tempo",
    "Songs-DB_Preference",
    "Songs-DB_Occasion",
    "Songs-DB_Custom1",
    "Songs-DB_Custom2",
    "Songs-DB_Custom3",
    "Songs-DB_Custom4",
    "Songs-DB_Custom5",
    "Songs-DB_Custom6",
    "Songs-DB_Custom7",
    "Songs-DB_Custom8",
    "Songs-DB_Custom9",
    "Songs-DB_Custom10",
};

// Text frames written as ISO-8859-1 whatever the version setting says (numbers, dates and the
// ID3v2.3 TIME that the year writes).
inline constexpr std::array<std::string_view, 8> ID3v2LatinTextFrames = {
    "TBPM", "TDAT", "TDRC", "TIME", "TLEN", "TPOS", "TRCK", "TYER",
};

// Frames whose encoding does not replace an "id3v2_character_encoding" already set.
inline constexpr std::array<std::string_view, 5> ID3v2WeakEncodingFrames = {
    "TCON", "TPOS", "TYER", "TDRC", "TRCK",
};

enum class ID3v2WriteKind {
    kText,          // one frame, every value one string
    kComments,      // every COMMENT... field, one COMM frame per value
    kPeople,        // role:person; pairs, one frame per value
    kCompilation,   // TCMP "1" or "0", one frame per value
    kPodcast,       // PCST, one frame per value that is not 0
    kRating,        // POPM, one frame per value
    kLyrics,        // USLT, one frame per value
    kUniqueFileId,  // UFID frames from fields or binary items
    kUrl,           // one URL frame per value
    kMovement,      // MVIN from MOVEMENT and MOVEMENTTOTAL
    kYear,          // TDRC whole (ID3v2.4); TYER, TDAT and TIME (ID3v2.3)
    kGenre,         // one frame, every value one string, a leading "(" escaped where needed
};

// One writing step. The frame is named per version; a step whose frame is null for a version
// does not run there (its field then ends up as a TXXX frame). Steps without a frame of their
// own name "" for both versions.
struct ID3v2WriteStep {
    ID3v2WriteKind kind;
    std::string_view field;
    const char* frame_v23;
    const char* frame_v24;
};

inline constexpr ID3v2WriteStep ID3v2WriteSteps[] = {
    // 1
    {ID3v2WriteKind::kText, "ALBUM", "TALB", "TALB"},
    {ID3v2WriteKind::kText, "ARTIST", "TPE1", "TPE1"},
    {ID3v2WriteKind::kText, "ALBUMARTIST", "TPE2", "TPE2"},
    {ID3v2WriteKind::kText, "BPM", "TBPM", "TBPM"},
    // 2
    {ID3v2WriteKind::kComments, "COMMENT", "", ""},
    // 3
    {ID3v2WriteKind::kText, "COMPOSER", "TCOM", "TCOM"},
    {ID3v2WriteKind::kText, "CONDUCTOR", "TPE3", "TPE3"},
    {ID3v2WriteKind::kText, "CONTENTGROUP", "TIT1", "TIT1"},
    {ID3v2WriteKind::kText, "COPYRIGHT", "TCOP", "TCOP"},
    {ID3v2WriteKind::kText, "DATE", "TDAT", nullptr},
    {ID3v2WriteKind::kText, "DISCNUMBER", "TPOS", "TPOS"},
    {ID3v2WriteKind::kText, "ENCODEDBY", "TENC", "TENC"},
    {ID3v2WriteKind::kText, "ENCODINGTIME", nullptr, "TDEN"},
    {ID3v2WriteKind::kText, "ENCODERSETTINGS", "TSSE", "TSSE"},
    {ID3v2WriteKind::kText, "SETSUBTITLE", nullptr, "TSST"},
    {ID3v2WriteKind::kText, "FILEOWNER", "TOWN", "TOWN"},
    {ID3v2WriteKind::kText, "FILETYPE", "TFLT", "TFLT"},
    {ID3v2WriteKind::kGenre, "GENRE", "TCON", "TCON"},
    {ID3v2WriteKind::kText, "INITIALKEY", "TKEY", "TKEY"},
    // 4
    {ID3v2WriteKind::kPeople, "INVOLVEDPEOPLE", "IPLS", "TIPL"},
    // 5, 6
    {ID3v2WriteKind::kCompilation, "COMPILATION", "TCMP", "TCMP"},
    {ID3v2WriteKind::kPodcast, "PODCAST", "PCST", "PCST"},
    // 7
    {ID3v2WriteKind::kText, "PODCASTURL", "WFED", "WFED"},
    {ID3v2WriteKind::kText, "PODCASTID", "TGID", "TGID"},
    {ID3v2WriteKind::kText, "PODCASTDESC", "TDES", "TDES"},
    {ID3v2WriteKind::kText, "PODCASTCATEGORY", "TCAT", "TCAT"},
    {ID3v2WriteKind::kText, "PODCASTKEYWORDS", "TKWD", "TKWD"},
    {ID3v2WriteKind::kText, "ISRC", "TSRC", "TSRC"},
    {ID3v2WriteKind::kText, "LANGUAGE", "TLAN", "TLAN"},
    {ID3v2WriteKind::kText, "LENGTH", "TLEN", "TLEN"},
    {ID3v2WriteKind::kText, "LYRICIST", "TEXT", "TEXT"},
    {ID3v2WriteKind::kText, "MEDIATYPE", "TMED", "TMED"},
    {ID3v2WriteKind::kText, "MIXARTIST", "TPE4", "TPE4"},
    {ID3v2WriteKind::kText, "MOOD", nullptr, "TMOO"},
    {ID3v2WriteKind::kPeople, "MUSICIANCREDITS", nullptr, "TMCL"},
    {ID3v2WriteKind::kText, "NETRADIOSTATION", "TRSN", "TRSN"},
    {ID3v2WriteKind::kText, "NETRADIOOWNER", "TRSO", "TRSO"},
    {ID3v2WriteKind::kText, "ORIGALBUM", "TOAL", "TOAL"},
    {ID3v2WriteKind::kText, "ORIGARTIST", "TOPE", "TOPE"},
    {ID3v2WriteKind::kText, "ORIGFILENAME", "TOFN", "TOFN"},
    {ID3v2WriteKind::kText, "ORIGLYRICIST", "TOLY", "TOLY"},
    {ID3v2WriteKind::kText, "ORIGYEAR", "TORY", "TDOR"},
    // 8
    {ID3v2WriteKind::kRating, "POPULARIMETER", "POPM", "POPM"},
    {ID3v2WriteKind::kRating, "RATING WMP", "POPM", "POPM"},
    {ID3v2WriteKind::kRating, "RATING MM", "POPM", "POPM"},
    {ID3v2WriteKind::kRating, "RATING WINAMP", "POPM", "POPM"},
    // 9
    {ID3v2WriteKind::kText, "PUBLISHER", "TPUB", "TPUB"},
    {ID3v2WriteKind::kText, "RELEASETIME", "TDRL", "TDRL"},
    {ID3v2WriteKind::kText, "SUBTITLE", "TIT3", "TIT3"},
    {ID3v2WriteKind::kText, "TAGGINGTIME", nullptr, "TDTG"},
    {ID3v2WriteKind::kText, "TITLE", "TIT2", "TIT2"},
    {ID3v2WriteKind::kText, "TRACK", "TRCK", "TRCK"},
    // 10
    {ID3v2WriteKind::kLyrics, "UNSYNCEDLYRICS", "USLT", "USLT"},
    // 11
    {ID3v2WriteKind::kUniqueFileId, "UNIQUEFILEID", "UFID", "UFID"},
    {ID3v2WriteKind::kUniqueFileId, "MUSICBRAINZ_TRACKID", "UFID", "UFID"},
    {ID3v2WriteKind::kUniqueFileId, "_BINARY_UFID", "UFID", "UFID"},
    // 12
    {ID3v2WriteKind::kYear, "YEAR", "TYER", "TDRC"},
    // 13
    {ID3v2WriteKind::kUrl, "WWWARTIST", "WOAR", "WOAR"},
    {ID3v2WriteKind::kUrl, "WWWAUDIOFILE", "WOAF", "WOAF"},
    {ID3v2WriteKind::kUrl, "WWWAUDIOSOURCE", "WOAS", "WOAS"},
    {ID3v2WriteKind::kUrl, "WWWCOMMERCIALINFO", "WCOM", "WCOM"},
    {ID3v2WriteKind::kUrl, "WWWCOPYRIGHT", "WCOP", "WCOP"},
    {ID3v2WriteKind::kUrl, "WWWPAYMENT", "WPAY", "WPAY"},
    {ID3v2WriteKind::kUrl, "WWWPUBLISHER", "WPUB", "WPUB"},
    {ID3v2WriteKind::kUrl, "WWWRADIOPAGE", "WORS", "WORS"},
    // 14
    {ID3v2WriteKind::kText, "ALBUMSORT", "TSOA", "TSOA"},
    {ID3v2WriteKind::kText, "ARTISTSORT", "TSOP", "TSOP"},
    {ID3v2WriteKind::kText, "TITLESORT", "TSOT", "TSOT"},
    {ID3v2WriteKind::kText, "ALBUMARTISTSORT", "TSO2", "TSO2"},
    {ID3v2WriteKind::kText, "COMPOSERSORT", "TSOC", "TSOC"},
    {ID3v2WriteKind::kText, "MOVEMENTNAME", "MVNM", "MVNM"},
    // 15, 16
    {ID3v2WriteKind::kMovement, "MOVEMENT", "MVIN", "MVIN"},
    {ID3v2WriteKind::kText, "GROUPING", "GRP1", "GRP1"},
};

// Every entry of the fixed-size tables is filled in (a short initialiser list would leave empty
// entries behind).
namespace id3v2_table_checks {
template <typename Table, typename Text>
constexpr bool AllFilled(const Table& table, Text text) {
    for (const auto& entry : table) {
        if (text(entry).empty())
            return false;
    }
    return true;
}
constexpr auto kFrame = [](const ID3v2FrameFieldPair& p) { return p.frame; };
constexpr auto kField = [](const ID3v2FrameFieldPair& p) { return p.field; };
constexpr auto kSelf = [](std::string_view s) { return s; };
static_assert(AllFilled(ID3v2TextFrameFields, kFrame) && AllFilled(ID3v2TextFrameFields, kField));
static_assert(AllFilled(ID3v2UrlFrameFields, kFrame) && AllFilled(ID3v2UrlFrameFields, kField));
static_assert(AllFilled(ID3v2ManagedFrames, kSelf));
static_assert(AllFilled(CommentDescriptionTable, kSelf));
}  // namespace id3v2_table_checks
