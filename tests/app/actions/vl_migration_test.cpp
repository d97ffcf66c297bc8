/*
 * Tests the migration of legacy action files into current actions. VLMigration::readActionBlocks
 * reads a file's text and cuts it into blocks at separator lines, and VLMigration::parseAction
 * turns each block of key=value lines into one action. unquote, convertFieldList and
 * localeCodePages are also tested directly. Failures come as VLMigrationError, and the helpers
 * turn its localizedDescription into text starting with "!", so successes and failures share one
 * table. Conversion cases compare selected keys of the action's encoded JSON and also check that
 * decoding that JSON gives an action equal to the parsed one. A list of blocks imports completely
 * or throws at the first bad block.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "actions/vl_action_codable.h"
#include "actions/vl_actions.h"
#include "actions/vl_migration.h"
#include "base/vl_text_file_reader.h"
#include "support/temp_folder.h"

namespace {

using velora_test::temp_folder;

// An explicit size keeps embedded NUL characters, which would otherwise end the text.
QString u16(const char16_t* text, qsizetype size = -1) {
    return QString::fromUtf16(text, size);
}

// Folds a result or an error into one string, putting "!" before error text, so the tables can
// list both.
QString unquoted(const QString& value) {
    try {
        return VLMigration::unquote(value);
    } catch (const VLMigrationError& error) {
        return QStringLiteral("!") + error.localizedDescription();
    }
}

TEST(VLMigrationUnquote, Escapes) {
    // The message expected whenever the value ends inside an escape.
    const QString cutOff =
        QStringLiteral("!Invalid syntax: Unexpected end of value when unquoting");
    // A sign may stand before the digits: "+041" reads as 0x41 and "-000" or "-0" as zero, but
    // "-1" fails. Surrogate values such as D800 and dfff fail as well, and failing digits are
    // quoted in the message as written, blanks included. Upper-case \U, \X and \N are not escapes.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a\\\\nb", "a\\nb"},
        {"\\r\\n\\t", "\r\n\t"},
        {"a\\0b", u16(u"a\0b", 3)},
        {"\\u0041\\x41\\x{0041}", "AAA"},
        {"\\x{0041)", "A"},  // the character after the digits is not looked at
        {"\\u00e9\\xE9", u16(u"\u00e9\u00e9")},
        {"\\u+041", "A"},
        {"\\u-000\\x-0", u16(u"\0\0", 2)},
        {"\\x28\\x29\\x7c\\x2c\\x22\\x5c", "()|,\"\\"},
        {"\\q", "!Invalid syntax: Unexpected character when unquoting"},
        {"\\N", "!Invalid syntax: Unexpected character when unquoting"},
        {"\\U0041", "!Invalid syntax: Unexpected character when unquoting"},
        {"\\X41", "!Invalid syntax: Unexpected character when unquoting"},
        {"\\uD800", "!Invalid syntax: Cannot convert four-digit unicode hex char D800"},
        {"\\x{dfff}", "!Invalid syntax: Cannot convert four-digit unicode hex char dfff"},
        {"\\u00G1", "!Invalid syntax: Cannot convert four-digit unicode hex char 00G1"},
        {"\\u+-41", "!Invalid syntax: Cannot convert four-digit unicode hex char +-41"},
        {"\\u 041", "!Invalid syntax: Cannot convert four-digit unicode hex char  041"},
        {"\\x-1", "!Invalid syntax: Cannot convert two-digit hex char -1"},
        {"\\x+G", "!Invalid syntax: Cannot convert two-digit hex char +G"},
        // A digit carrying a combining mark is one character, and no digit.
        {u16(u"\\x4\u03011"), u16(u"!Invalid syntax: Cannot convert two-digit hex char 4\u03011")},
        // Escapes cut off by the end of the value, at every length, never read past it.
        {"a\\", cutOff},
        {"\\u", cutOff},
        {"\\u0", cutOff},
        {"\\u00", cutOff},
        {"\\u004", cutOff},
        {"\\x", cutOff},
        {"\\x4", cutOff},
        {"\\x+", cutOff},
        {"\\x{", cutOff},
        {"\\x{0", cutOff},
        {"\\x{00", cutOff},
        {"\\x{004", cutOff},
        {"\\x{0041", cutOff},
    };
    // Compares as std::string so a failure prints readable text, with the input printed beside it.
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(unquoted(value).toStdString(), expected.toStdString()) << value.toStdString();
}

TEST(VLMigrationError, Descriptions) {
    EXPECT_EQ(VLMigrationError::unknownActionType("99").localizedDescription(),
              "Unknown action type: 99");
    EXPECT_EQ(VLMigrationError::missingActionParameter("F").localizedDescription(),
              "Action is missing parameter F");
    EXPECT_EQ(VLMigrationError::invalidSyntax("m").localizedDescription(), "Invalid syntax: m");
    // The inner description goes between fixed lines that name the file. An empty inner text
    // becomes "Unknown Error.".
    EXPECT_EQ(VLMigrationError::errorAtImport("", "x").localizedDescription(),
              "Error when importing 'x':\n\nUnknown Error.\n\nThe action group is ignored and "
              "not imported.");
    EXPECT_EQ(VLMigrationError::errorAtImport("Inner.", "a.vla").localizedDescription(),
              "Error when importing 'a.vla':\n\nInner.\n\nThe action group is ignored and "
              "not imported.");
}

// ---- Reading the blocks ------------------------------------------------------------------------

class VLMigrationReader : public ::testing::Test {
protected:
    // Writes the content to a.vla in the fixture's temporary folder, then reads it through
    // readActionBlocks.
    QStringList blocksOf(const std::string& content) {
        return VLMigration::readActionBlocks(
            QString::fromStdString(folder_.place("a.vla", content)));
    }

    temp_folder folder_;
};

TEST_F(VLMigrationReader, CutsBlocksAtSeparatorLines) {
    // Every line of a block comes back closed by "\n", even a last line with no break in the file,
    // so "T=6" gives "T=6\n". A line is a separator only when "[" and "#" open the same line, as
    // the last case shows.
    const std::pair<std::string, QStringList> cases[] = {
        {"", {}},
        {"\n\r\n\r\n\n", {}},
        {"[#\n[#Group\n\n[#\n", {}},
        {"T=6", {"T=6\n"}},
        // Text before the first separator is a block; the rest of a separator line is not read.
        {"T=6\nF=x\n[#T=5\nT=5\n", {"T=6\nF=x\n", "T=5\n"}},
        // Separators in a row or at the ends make no empty block.
        {"[#\n[#\nT=6\n[#\n\n[#\nT=7\n[#\n", {"T=6\n", "T=7\n"}},
        // Every line break, mixed; a run of them is one.
        {"a=1\rb=2\r\nc=3\xC2\x85"
         "d=4\xE2\x80\xA8"
         "e=5\xE2\x80\xA9"
         "f=6\x0B"
         "g=7\x0Ch=8\n\n\r\n[#\ni=9",
         {"a=1\nb=2\nc=3\nd=4\ne=5\nf=6\ng=7\nh=8\n", "i=9\n"}},
        // A line of blanks is not empty; "#" with a combining mark is no "#".
        {"T=6\n  \n", {"T=6\n  \n"}},
        {"[#\xCC\x81\nT=6", {u16(u"[#\u0301\nT=6\n")}},
        {"[\n#\nT=6", {"[\n#\nT=6\n"}},
    };
    for (const auto& [content, expected] : cases) EXPECT_EQ(blocksOf(content), expected) << content;
}

TEST_F(VLMigrationReader, ReadsMarkedUtf16) {
    const QString text = QStringLiteral("T=5\r\nF=TITLE\r\n1=\u00e9t\u00e9\r\n[#\r\nT=6\r\n");
    // A byte-order mark, then each UTF-16 unit with its low byte first. The reader must find the
    // encoding from the mark, and the CR LF breaks come back as "\n".
    std::string bytes = "\xFF\xFE";
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    EXPECT_EQ(blocksOf(bytes), (QStringList{u16(u"T=5\nF=TITLE\n1=\u00e9t\u00e9\n"), "T=6\n"}));
}

TEST_F(VLMigrationReader, ReadErrorsPassUnchanged) {
    // Not UTF-8, and no encoding makes text of it.
    EXPECT_THROW(blocksOf(std::string("T=6\n\xC0\x00\x80\xFF", 8)), VLTextFileError);
    // A missing file also throws VLTextFileError, not VLMigrationError, so reader errors reach the
    // caller as they are.
    EXPECT_THROW(VLMigration::readActionBlocks(QString::fromStdString(folder_.file("none.vla"))),
                 VLTextFileError);
}

// ---- Parsing and converting --------------------------------------------------------------------

// The stored form of the block's one action, or "!" and the error's description.
QJsonObject storedFormOf(const std::shared_ptr<VLAction>& action) {
    return action->codable().encode();
}

// A block that parses to a number of actions other than one gives "!" and the count, for example
// "!0 actions".
QString importedBlock(const QString& block) {
    try {
        const auto actions = VLMigration::parseAction({block});
        if (actions.size() != 1)
            return QStringLiteral("!%1 actions").arg(actions.size());
        return QString::fromUtf8(
            QJsonDocument(storedFormOf(actions.front())).toJson(QJsonDocument::Compact));
    } catch (const VLMigrationError& error) {
        return QStringLiteral("!") + error.localizedDescription();
    }
}

struct ConversionCase {
    QString block;
    // The error text after "!", or the stored keys to compare (a JSON object; "type" included).
    QString expected;
};

// Compares each case; every action made must also decode again from its stored form to equal
// settings.
void expectConversions(std::initializer_list<ConversionCase> cases) {
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.block.toStdString());
        const QString result = importedBlock(c.block);
        // An expected error text is compared whole. Otherwise only the keys listed in the
        // expectation are checked, so a case names just the settings it is about.
        if (c.expected.startsWith(u'!')) {
            EXPECT_EQ(result.toStdString(), c.expected.toStdString());
            continue;
        }
        ASSERT_FALSE(result.startsWith(u'!')) << result.toStdString();
        const QJsonObject stored = QJsonDocument::fromJson(result.toUtf8()).object();
        const QJsonObject expected = QJsonDocument::fromJson(c.expected.toUtf8()).object();
        // An expectation that does not parse as a JSON object would check nothing, so the test
        // fails instead.
        ASSERT_FALSE(expected.isEmpty()) << "bad expectation";
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(stored.value(it.key()), it.value()) << it.key().toStdString();

        // The block is parsed again and the stored JSON decoded. The action equality then also
        // checks settings the case does not list.
        const auto action = VLMigration::parseAction({c.block}).front();
        const VLActionCodable decoded = VLActionCodable::decode(stored);
        EXPECT_TRUE(decoded.action() == *action);
    }
}

TEST(VLMigrationConversion, EveryCodeMakesItsClassWithEverySetting) {
    // Full stored forms: settings the legacy file does not carry get their stated values.
    const std::pair<QString, QString> cases[] = {
        {"T=1\nF=TITLE\n1=2\n",
         R"({"type":"caseconv","userDescription":"","field":"TITLE","caseConversionType":2})"},
        {"T=2\nF=_ALL\n1=a=b\n2=\\t\n3=1|0\n",
         R"({"type":"replace","userDescription":"","field":"_ALL","original":"a=b",
             "replace":"\t","isMatchWord":true,"isCaseSensitive":false})"},
        {"T=4\nF=ARTIST\n1=^(.*)$\n2=$1\n",
         R"({"type":"regexp","userDescription":"","field":"ARTIST","regexp":"^(.*)$",
             "replacement":"$1","isCaseSensitive":false})"},
        {"T=5\nF=_FILENAME\n1=%artist% - %title%\n",
         R"({"type":"format","userDescription":"","field":"_FILENAME",
             "format":"%artist% - %title%"})"},
        {"T=6\nF=ignored\n",
         R"({"type":"removeDupes","userDescription":"","field":"","version":1,
             "onlySameContent":false})"},
        {"T=7\nF=_FILENAME\n1=%artist% - %title%\n",
         R"({"type":"importFields","userDescription":"","field":"_FILENAME",
             "format":"%artist% - %title%"})"},
        {"T=8\nF=GENRE\n1=; \n",
         R"({"type":"mergeDupes","userDescription":"","field":"GENRE","separator":"; "})"},
        {"T=9\nF=COMMENT\n",
         R"({"type":"removeFields","userDescription":"","field":"%COMMENT%",
             "isRemoveCovers":false})"},
        {"T=10\nF=TITLE;cover\n",
         R"({"type":"removeFieldsExcept","userDescription":"","field":"%TITLE%",
             "isKeepCovers":true})"},
        {"T=11\nF=_TAG\n1=1049\n",
         R"({"type":"convertCodepage","userDescription":"","field":"_TAG","encoding":11})"},
        {"T=12\n1=cover.jpg\n2=1\n3=4\n",
         R"({"type":"importcover","userDescription":"","field":"cover.jpg","coverType":4,
             "isRemoveCovers":true})"},
        {"T=13\n1=%album%\n2=0\n3=1|8\n",
         R"({"type":"exportcover","userDescription":"","field":"%album%","isOnlyType":true,
             "coverType":8,"isDuplicates":false})"},
        {"T=14\nF=LYRICS\n1=%title%.txt\n",
         R"({"type":"importTextFile","userDescription":"","field":"LYRICS",
             "format":"%title%.txt"})"},
        {"T=16\nF=ARTIST\n1=/\n",
         R"({"type":"split","userDescription":"","field":"ARTIST","separator":"/"})"},
        {"T=17\nF=x\n1=1\n2=300\n3=90\n",
         R"({"type":"adjustcover","userDescription":"","field":"","coverType":1,
             "compression":90,"isUseMaxSize":true,"maxSize":300,"isCropToSquare":false,
             "version":2,"scalingMode":0,"sizeMode":0})"},
        {"T=18\nF=4\n1=0\n2=Scan\n",
         R"({"type":"coverProperties","userDescription":"","isSetCoverType":true,"coverType":0,
             "isSetCoverDescription":true,"field":"Scan","isSetForAll":false,
             "forCoverType":4})"},
    };
    // Whole objects are compared here, so any extra or missing key fails. The key mapping differs
    // by type: T=6 and T=17 drop F, T=12 takes its path from key 1, and T=18 reads the target type
    // from F and the description from key 2.
    for (const auto& [block, expected] : cases) {
        SCOPED_TRACE(block.toStdString());
        const QString result = importedBlock(block);
        EXPECT_EQ(QJsonDocument::fromJson(result.toUtf8()).object(),
                  QJsonDocument::fromJson(expected.toUtf8()).object())
            << result.toStdString();
    }
    // A "userDescription" in the file is another ignored key.
    expectConversions({{"T=16\nF=A\n1=/\nuserDescription=x\n", R"({"userDescription":""})"}});
}

TEST(VLMigrationConversion, TypeCodesAreComparedExactly) {
    // The text after "T=" must match a code character for character, with no leading zero or
    // blank. The key must be exactly "T", so a block without that key reports an empty type.
    expectConversions({
        {"F=TITLE\n", "!Unknown action type: "},
        {"T=3\n", "!Unknown action type: 3"},
        {"T=15\n", "!Unknown action type: 15"},
        {"T=01\n", "!Unknown action type: 01"},
        {"T= 6\n", "!Unknown action type:  6"},
        {"T =6\n", "!Unknown action type: "},
        {"t=6\n", "!Unknown action type: "},
        {"T=6\nT=3\n", "!Unknown action type: 3"},  // the later line wins
        {"T=3\nT=6\n", R"({"type":"removeDupes"})"},
    });
}

TEST(VLMigrationConversion, TheFirstMissingKeyInOrderIsNamed) {
    // Each type checks its keys in a fixed order: F first where the type needs it, then numbered
    // keys in rising order. The first absent key is named, whatever order the lines come in.
    expectConversions({
        {"T=1\n", "!Action is missing parameter F"},
        {"T=1\nF=x\n", "!Action is missing parameter 1"},
        {"T=2\nF=x\n2=b\n", "!Action is missing parameter 1"},
        {"T=2\nF=x\n1=a\n", "!Action is missing parameter 2"},
        {"T=4\n1=a\n2=b\n3=1\n", "!Action is missing parameter F"},
        {"T=9\n1=x\n", "!Action is missing parameter F"},
        {"T=12\n3=1\n2=1\n", "!Action is missing parameter 1"},
        {"T=13\n1=x\n3=1\n", "!Action is missing parameter 2"},
        {"T=17\n1=0\n2=0\n", "!Action is missing parameter 3"},
        {"T=18\n1=-1\n2=-1\n", "!Action is missing parameter F"},
        {"T=18\nF=-1\n2=-1\n", "!Action is missing parameter 1"},
        // A missing key wins over a bad value; blanks around "=" belong to the key.
        {"T=1\nF=x\n1 =2\n", "!Action is missing parameter 1"},
        {"T=11\n1=9999\n", "!Action is missing parameter F"},
    });
}

TEST(VLMigrationConversion, CaseConversion) {
    // Codes 1 and 8 both give 1, 2 gives 2, and 4 gives 3. Any other value fails, including "02"
    // and an empty one.
    expectConversions({
        {"T=1\nF=f\n1=1\n", R"({"caseConversionType":1})"},
        {"T=1\nF=f\n1=8\n", R"({"caseConversionType":1})"},
        {"T=1\nF=f\n1=2\n", R"({"caseConversionType":2})"},
        {"T=1\nF=f\n1=4\n", R"({"caseConversionType":3})"},
        {"T=1\nF=f\n1=16\n", "!Invalid syntax: Invalid case conversion type"},
        {"T=1\nF=f\n1=3\n", "!Invalid syntax: Invalid case conversion type"},
        {"T=1\nF=f\n1=02\n", "!Invalid syntax: Invalid case conversion type"},
        {"T=1\nF=f\n1=\n", "!Invalid syntax: Invalid case conversion type"},
    });
}

TEST(VLMigrationConversion, ReplacePiecesAndFlags) {
    // Key 3 is split at "|". The first piece sets isMatchWord and the second isCaseSensitive,
    // later pieces are ignored, and a single piece sets both. A piece is false when empty or a
    // decimal zero such as "00", "+0" or "-0", and true otherwise. Without key 3, both flags are
    // false.
    expectConversions({
        {"T=2\nF=f\n1=a\n2=b\n", R"({"isMatchWord":false,"isCaseSensitive":false})"},
        {"T=2\nF=f\n1=a\n2=b\n3=1\n", R"({"isMatchWord":true,"isCaseSensitive":true})"},
        {"T=2\nF=f\n1=a\n2=b\n3=1|0\n", R"({"isMatchWord":true,"isCaseSensitive":false})"},
        {"T=2\nF=f\n1=a\n2=b\n3=0|1\n", R"({"isMatchWord":false,"isCaseSensitive":true})"},
        {"T=2\nF=f\n1=a\n2=b\n3=||\n", R"({"isMatchWord":false,"isCaseSensitive":false})"},
        {"T=2\nF=f\n1=a\n2=b\n3=|00|x|+0|\n", R"({"isMatchWord":false,"isCaseSensitive":false})"},
        {"T=2\nF=f\n1=a\n2=b\n3=-0|yes\n", R"({"isMatchWord":false,"isCaseSensitive":true})"},
        {"T=2\nF=f\n1=a\n2=b\n3=\n", R"({"isMatchWord":false,"isCaseSensitive":false})"},
        // Not a decimal integer (a blank, out of range): true.
        {"T=2\nF=f\n1=a\n2=b\n3= 0|99999999999999999999\n",
         R"({"isMatchWord":true,"isCaseSensitive":true})"},
        // Values are unquoted and kept whole, "=" included.
        {"T=2\nF=f\n1=x\\u003dy\n2=\n", R"({"original":"x=y","replace":""})"},
    });
}

TEST(VLMigrationConversion, RegexpCaseSensitivityReadsTheWholeValue) {
    // Here key 3 is one flag read whole. Only "0" gives false, while "0|0", a word and even an
    // empty value give true, unlike the replace flags.
    expectConversions({
        {"T=4\nF=f\n1=a\n2=b\n3=0\n", R"({"isCaseSensitive":false})"},
        {"T=4\nF=f\n1=a\n2=b\n3=1\n", R"({"isCaseSensitive":true})"},
        {"T=4\nF=f\n1=a\n2=b\n3=word\n", R"({"isCaseSensitive":true})"},
        {"T=4\nF=f\n1=a\n2=b\n3=\n", R"({"isCaseSensitive":true})"},
        {"T=4\nF=f\n1=a\n2=b\n3=0|0\n", R"({"isCaseSensitive":true})"},
    });
}

TEST(VLMigrationConversion, FieldLists) {
    // Empty pieces between ";" are dropped, but a piece of blanks becomes "%%". Blanks and "%"
    // signs are cut from the ends of a piece before it is wrapped, except a "%" carrying a
    // combining mark. COVER, cover, Picture and picture set hasCovers and are left out of the
    // list, while "pictures" stays an ordinary name.
    const std::tuple<QString, QString, bool> lists[] = {
        {"COMMENT; %LYRICS% ;Picture", "%COMMENT% %LYRICS%", true},
        {";;;", "", false},
        {"", "", false},
        {"TITLE; ;ARTIST", "%TITLE% %% %ARTIST%", false},
        {"% %%ALBUM% %", "%ALBUM%", false},
        {"COVER;picture", "", true},
        {"Album Artist;pictures", "%Album Artist% %pictures%", false},
        {u16(u"TITLE%\u0301"), u16(u"%TITLE%\u0301%"), false},
    };
    for (const auto& [value, field, covers] : lists) {
        const VLMigration::VLLegacyFieldList converted = VLMigration::convertFieldList(value);
        EXPECT_EQ(converted.field, field) << value.toStdString();
        EXPECT_EQ(converted.hasCovers, covers) << value.toStdString();
    }
    // Remove-fields maps hasCovers to isRemoveCovers, and remove-fields-except maps it to
    // isKeepCovers.
    expectConversions({
        {"T=9\nF=COMMENT; %LYRICS% ;Picture\n",
         R"({"field":"%COMMENT% %LYRICS%","isRemoveCovers":true})"},
        {"T=9\nF=;;\n", R"({"field":"","isRemoveCovers":false})"},
        {"T=10\nF=TITLE\n", R"({"field":"%TITLE%","isKeepCovers":false})"},
        {"T=10\nF=cover\n", R"({"field":"","isKeepCovers":true})"},
    });
}

TEST(VLMigrationConversion, CodePagesByLocale) {
    // Key 1 is looked up as a number, so "+1033" matches. A leading blank, a word, an empty value
    // or a number missing from the table fails, and the message quotes the raw value.
    expectConversions({
        {"T=11\nF=f\n1=1033\n", R"({"encoding":12})"},
        {"T=11\nF=f\n1=1049\n", R"({"encoding":11})"},
        {"T=11\nF=f\n1=1032\n", R"({"encoding":13})"},
        {"T=11\nF=f\n1=1029\n", R"({"encoding":15})"},
        {"T=11\nF=f\n1=1055\n", R"({"encoding":14})"},
        {"T=11\nF=f\n1=+1033\n", R"({"encoding":12})"},
        {"T=11\nF=f\n1=1025\n",
         "!Invalid syntax: Unknown target encoding 1025 at migrating action Convert Codepage"},
        {"T=11\nF=f\n1=Western\n",
         "!Invalid syntax: Unknown target encoding Western at migrating action Convert Codepage"},
        {"T=11\nF=f\n1= 1033\n",
         "!Invalid syntax: Unknown target encoding  1033 at migrating action Convert Codepage"},
        {"T=11\nF=f\n1=\n",
         "!Invalid syntax: Unknown target encoding  at migrating action Convert Codepage"},
    });

    // 171 locales over the five code pages.
    const auto& table = VLMigration::localeCodePages();
    EXPECT_EQ(table.size(), 171u);
    std::map<quint64, int> perEncoding;
    // Counts how many locales map to each encoding value.
    for (const auto& [locale, encoding] : table) ++perEncoding[encoding];
    EXPECT_EQ(perEncoding,
              (std::map<quint64, int>{{11, 18}, {12, 134}, {13, 1}, {14, 3}, {15, 15}}));
    EXPECT_EQ(table.at(23562), 12u);
    EXPECT_EQ(table.at(12314), 11u);
    EXPECT_EQ(table.at(11290), 15u);
}

TEST(VLMigrationConversion, ImportAndExportCover) {
    const QString importFails =
        QStringLiteral("!Invalid syntax: Unknown cover type at migrating action Import Cover");
    const QString exportFails =
        QStringLiteral("!Invalid syntax: Unknown cover type at migrating action Export Cover");
    // For import, key 2 sets isRemoveCovers, and an empty value counts as true. Key 3 must be a
    // cover type from 0 to 20, with a sign allowed, so "21", "-3", a word and a value past 64 bits
    // fail. For export, empty pieces of key 3 are skipped and a lone piece serves as both flag and
    // type, so "1" gives type 1 and "yes" fails. A false flag leaves coverType at 3.
    expectConversions({
        {"T=12\n1=%album%.jpg\n2=0\n3=+3\n",
         R"({"field":"%album%.jpg","coverType":3,"isRemoveCovers":false})"},
        {"T=12\n1=a\n2=\n3=20\n", R"({"coverType":20,"isRemoveCovers":true})"},
        {"T=12\n1=a\n2=0\n3=-0\n", R"({"coverType":0})"},
        {"T=12\n1=a\n2=0\n3=21\n", importFails},
        {"T=12\n1=a\n2=0\n3=-3\n", importFails},
        {"T=12\n1=a\n2=0\n3=front\n", importFails},
        {"T=12\n1=a\n2=0\n3=18446744073709551616\n", importFails},
        // Export: the type only counts when the first piece is a true flag.
        {"T=13\n1=a\n2=1\n3=0\n", R"({"isOnlyType":false,"coverType":3,"isDuplicates":true})"},
        {"T=13\n1=a\n2=0\n3=0|99\n", R"({"isOnlyType":false,"coverType":3})"},
        {"T=13\n1=a\n2=0\n3=1\n", R"({"isOnlyType":true,"coverType":1})"},
        {"T=13\n1=a\n2=0\n3=|1||4|\n", R"({"isOnlyType":true,"coverType":4})"},
        {"T=13\n1=a\n2=0\n3=||\n", R"({"isOnlyType":false,"coverType":3})"},
        {"T=13\n1=a\n2=0\n3=1|21\n", exportFails},
        {"T=13\n1=a\n2=0\n3=yes\n", exportFails},
    });
}

TEST(VLMigrationConversion, AdjustCover) {
    const QString fails =
        QStringLiteral("!Invalid syntax: Unknown cover type at migrating action Adjust Cover");
    // Key 1 is the cover type, and only 0 to 2 pass. Keys 2 and 3 are read as signed integers with
    // no range check, and a non-number becomes 0. isUseMaxSize stays true even then.
    expectConversions({
        {"T=17\n1=0\n2=500\n3=80\n", R"({"coverType":0,"maxSize":500,"compression":80})"},
        {"T=17\n1=+2\n2=-5\n3=1000\n", R"({"coverType":2,"maxSize":-5,"compression":1000})"},
        {"T=17\n1=1\n2=big\n3=\n", R"({"maxSize":0,"isUseMaxSize":true,"compression":0})"},
        {"T=17\n1=3\n2=1\n3=1\n", fails},
        {"T=17\n1=-1\n2=1\n3=1\n", fails},
        {"T=17\n1=jpeg\n2=1\n3=1\n", fails},
    });
}

TEST(VLMigrationConversion, CoverPropertiesMinusOneRules) {
    const QString target = QStringLiteral(
        "!Invalid syntax: Unknown target cover type at migrating action Set Cover Properties");
    const QString forNumber = QStringLiteral(
        "!Invalid syntax: Unknown for cover type at migrating action Set Cover Properties");
    const QString forType = QStringLiteral(
        "!Invalid syntax: Unknown for target cover type at migrating action Set Cover Properties");
    // "-1" means keep as is. Key 1 at -1 clears isSetCoverType, key 2 at -1 clears
    // isSetCoverDescription and stores "< keep >", and F at -1 sets isSetForAll; each unset type
    // falls back to 3. Other type values must lie from 0 to 20, and F accepts a sign. Key 2 is
    // otherwise kept as text, even "-01".
    expectConversions({
        {"T=18\nF=-1\n1=-1\n2=-1\n",
         R"({"isSetCoverType":false,"coverType":3,"isSetCoverDescription":false,
             "field":"< keep >","isSetForAll":true,"forCoverType":3})"},
        {"T=18\nF=-1\n1=-1\n2=\n", R"({"isSetCoverDescription":true,"field":""})"},
        {"T=18\nF=+20\n1=20\n2=-01\n",
         R"({"isSetCoverType":true,"coverType":20,"isSetForAll":false,"forCoverType":20,
             "isSetCoverDescription":true,"field":"-01"})"},
        {"T=18\nF=-1\n1=-2\n2=-1\n", target},
        {"T=18\nF=-1\n1=21\n2=-1\n", target},
        {"T=18\nF=-1\n1=x\n2=-1\n", target},
        {"T=18\nF=x\n1=-1\n2=-1\n", forNumber},
        {"T=18\nF=-2\n1=-1\n2=-1\n", forType},
        {"T=18\nF=21\n1=-1\n2=-1\n", forType},
        // The first problem wins: both numbers are checked before either type.
        {"T=18\nF=x\n1=21\n2=-1\n", forNumber},
        {"T=18\nF=21\n1=21\n2=-1\n", target},
    });
}

// ---- Whole files -------------------------------------------------------------------------------

TEST(VLMigrationParse, LinesAndKeys) {
    // A line without "=" fails and is quoted in the message, blanks included, and so does a line
    // whose "=" carries a combining mark. A bad escape in any value fails the block.
    expectConversions({
        // The later line of a key wins; an empty key and unknown keys are ignored; order of
        // lines does not matter; the value keeps every further "=".
        {"1=a\nF=old\n=ignored\nX=y\nF=new\n2=b==c\nT=2\n",
         R"({"field":"new","original":"a","replace":"b==c"})"},
        {"T=5\nF=\n1=\n", R"({"field":"","format":""})"},
        {"T=6\n  \n", "!Invalid syntax: Invalid key-value pair in line   "},
        {"T=6\nno pair\n", "!Invalid syntax: Invalid key-value pair in line no pair"},
        {u16(u"T=6\na=\u0338b\n"),
         u16(u"!Invalid syntax: Invalid key-value pair in line a=\u0338b")},
        {"T=5\nF=f\n1=\\q\n", "!Invalid syntax: Unexpected character when unquoting"},
    });
}

TEST(VLMigrationParse, AFileImportsCompletelyOrNotAtAll) {
    // No blocks give no actions and no error.
    EXPECT_TRUE(VLMigration::parseAction({}).empty());

    const QStringList good = {"T=6\n", "T=16\nF=A\n1=/\n", "T=1\nF=f\n1=4\n"};
    const auto actions = VLMigration::parseAction(good);
    // Actions come back in block order, one per block.
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0]->type(), VLActionType::removeDupes);
    EXPECT_EQ(actions[1]->type(), VLActionType::split);
    EXPECT_EQ(actions[2]->type(), VLActionType::caseconv);

    // The first problem in file order is reported, and nothing is returned.
    const std::pair<QStringList, QString> bad[] = {
        {{"T=6\n", "T=6\nbad\n", "T=99\n"}, "Invalid syntax: Invalid key-value pair in line bad"},
        {{"T=6\n", "T=99\n", "T=6\nbad\n"}, "Unknown action type: 99"},
        {{"T=1\nF=f\n1=4\n", "T=1\n1=4\n"}, "Action is missing parameter F"},
    };
    // parseAction must throw for each list; reaching ADD_FAILURE means something was imported.
    for (const auto& [blocks, text] : bad) {
        try {
            VLMigration::parseAction(blocks);
            ADD_FAILURE() << "imported";
        } catch (const VLMigrationError& error) {
            EXPECT_EQ(error.localizedDescription(), text);
        }
    }
}

}  // namespace
