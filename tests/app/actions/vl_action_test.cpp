/*
 * Tests the coding of single actions. VLActionCodable::decode turns a stored JSON object into the
 * action its "type" names, and encode writes it back. The tests cover the error texts for missing,
 * null, mistyped and out-of-range keys, the defaults of versioned keys, deep copies, the defaults
 * of new actions from VLActionService::makeAction, summary lines, the version upgrade that summary
 * performs, and the per-type editor registry. kStoredActions holds one stored object for each
 * type, and most tests alter one of those objects a key at a time.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>

#include "actions/vl_action_codable.h"
#include "actions/vl_action_service.h"
#include "actions/vl_actions.h"
#include "settings/vl_tag_panel_placeholders.h"

namespace {

// Text that is not valid JSON, or whose top level is not an object, gives an empty object, so
// callers assert that the result is not empty.
QJsonObject parsed(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The error text of decoding `object`, or "" when it decodes.
std::string decodingError(const QJsonValue& object) {
    // Only VLActionCodingError is caught. Any other exception leaves the helper and fails the
    // test.
    try {
        VLActionCodable::decode(object);
        return {};
    } catch (const VLActionCodingError& error) {
        return error.localizedDescription().toStdString();
    }
}

// One stored action of every type, with settings other than the defaults and keys in no
// particular order ("type" seldom first).
const char* const kStoredActions[] = {
    R"({"sizeMode": 1, "field": "f", "scalingMode": 1, "version": 2, "coverType": 2,
        "compression": 65, "isUseMaxSize": false, "maxSize": 800, "isCropToSquare": true,
        "userDescription": "", "type": "adjustcover"})",
    R"({"caseConversionType": 2, "type": "caseconv", "field": "_FIELDNAME", "userDescription": ""})",
    R"({"encoding": 11, "field": "_ALL", "userDescription": "", "type": "convertCodepage"})",
    R"({"forCoverType": 4, "isSetForAll": false, "field": "Scan", "isSetCoverDescription": true,
        "coverType": 0, "isSetCoverType": true, "userDescription": "", "type": "coverProperties"})",
    R"({"isDuplicates": true, "coverType": 20, "isOnlyType": true, "field": "%album%",
        "userDescription": "", "type": "exportcover"})",
    R"({"format": "%artist% - %title%", "field": "_FILENAME", "type": "format",
        "userDescription": ""})",
    R"({"isRemoveCovers": true, "coverType": 5, "field": "cover.jpg", "type": "importcover",
        "userDescription": ""})",
    R"({"format": "%artist%", "type": "importFields", "field": "%_filename%",
        "userDescription": ""})",
    R"({"format": "lyrics.txt", "field": "LYRICS", "userDescription": "", "type": "importTextFile"})",
    R"({"separator": "; ", "field": "ARTIST", "type": "mergeDupes", "userDescription": ""})",
    R"({"isCaseSensitive": true, "replacement": "$1 - ", "regexp": "^(\\d+)\\.", "field": "TITLE",
        "type": "regexp", "userDescription": ""})",
    R"({"onlySameContent": true, "version": 2, "field": "_TAG", "type": "removeDupes",
        "userDescription": ""})",
    R"({"isRemoveCovers": true, "field": "COMMENT;LYRICS", "type": "removeFields",
        "userDescription": ""})",
    R"({"isKeepCovers": false, "field": "ARTIST;TITLE", "type": "removeFieldsExcept",
        "userDescription": ""})",
    R"({"isCaseSensitive": true, "isMatchWord": true, "replace": "ft.", "original": "feat.",
        "field": "_ALL", "type": "replace", "userDescription": "note"})",
    R"({"separator": ";", "field": "GENRE", "userDescription": "", "type": "split"})",
};

// Each stored object must decode to the type its "type" text names and encode back to an equal
// object. Re-decoding that encoding must give an equal action.
TEST(VLActionCoding, EveryTypeRoundTripsWhateverTheKeyOrder) {
    std::set<VLActionType> types;
    for (const char* text : kStoredActions) {
        SCOPED_TRACE(text);
        const QJsonObject stored = parsed(text);
        ASSERT_FALSE(stored.isEmpty());
        const VLActionCodable codable = VLActionCodable::decode(stored);
        types.insert(codable.alternative());
        EXPECT_EQ(rawValue(codable.alternative()), stored.value("type").toString());
        // An equal encoding means every key is written, the defaulted ones included, and no key is
        // added.
        EXPECT_EQ(codable.encode(), stored);
        const VLActionCodable again = VLActionCodable::decode(codable.encode());
        EXPECT_TRUE(again.action() == codable.action());
    }
    // The set holding as many types as allActionTypes() shows that kStoredActions covers every
    // type.
    EXPECT_EQ(types.size(), allActionTypes().size());
}

// Removing any key other than "type" or a defaulted one must fail with that key named as missing.
// For example, dropping "separator" from the split entry gives "\"split\": \"separator\":
// missing". The keys in defaulted take a default value instead.
TEST(VLActionCoding, EveryRequiredKeyIsRequired) {
    const std::set<QString> defaulted = {"version", "scalingMode", "sizeMode", "onlySameContent"};
    for (const char* text : kStoredActions) {
        const QJsonObject stored = parsed(text);
        const QString type = stored.value("type").toString();
        for (const QString& key : stored.keys()) {
            // A missing type is reported under "action" rather than under a type name, as
            // TheTypeIsMatchedExactly shows, so "type" is skipped here.
            if (key == "type" || defaulted.contains(key))
                continue;
            SCOPED_TRACE((type + " " + key).toStdString());
            QJsonObject missing = stored;
            missing.remove(key);
            EXPECT_EQ(decodingError(missing),
                      "\"" + type.toStdString() + "\": \"" + key.toStdString() + "\": missing");
            // A null value must fail as well. Only the failure is checked, not its text.
            missing.insert(key, QJsonValue::Null);
            EXPECT_NE(decodingError(missing), "");
        }
    }
}

TEST(VLActionCoding, ValuesOfTheWrongKindOrOutOfRangeFail) {
    struct Case {
        const char* base;  // index into kStoredActions by type name
        const char* key;
        QJsonValue value;
        const char* problem;
    };
    // Two kinds of error are told apart here. "Not a whole number in range" covers fractions,
    // strings, Booleans and values such as 1e30. "Not one of its listed values" covers whole
    // numbers outside an enum. For example, -1 is out of range for encoding but is an unlisted
    // value for coverType, so the range check differs per key.
    const Case cases[] = {
        {"caseconv", "caseConversionType", 1.5, "not a whole number in range"},
        {"caseconv", "caseConversionType", "1", "not a whole number in range"},
        {"caseconv", "caseConversionType", true, "not a whole number in range"},
        {"caseconv", "caseConversionType", 0, "not one of its listed values"},
        {"caseconv", "caseConversionType", 4, "not one of its listed values"},
        {"importcover", "coverType", 21, "not one of its listed values"},
        {"importcover", "coverType", -1, "not one of its listed values"},
        {"adjustcover", "scalingMode", 3, "not one of its listed values"},
        {"adjustcover", "sizeMode", 2, "not one of its listed values"},
        {"adjustcover", "version", "2", "not a whole number in range"},
        {"adjustcover", "compression", 1e30, "not a whole number in range"},
        {"convertCodepage", "encoding", -1, "not a whole number in range"},
        {"replace", "isMatchWord", 1, "not a Boolean"},
        {"replace", "isMatchWord", "true", "not a Boolean"},
        {"removeDupes", "onlySameContent", 0, "not a Boolean"},
        {"split", "field", 1, "not a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.key);
        QJsonObject stored;
        // The loop keeps the last entry whose type matches. Each type appears once in
        // kStoredActions, so that entry is the only match.
        for (const char* text : kStoredActions) {
            if (parsed(text).value("type") == QLatin1String(c.base))
                stored = parsed(text);
        }
        // This assertion catches a base name that matches no entry, which would otherwise decode
        // an object with no type.
        ASSERT_FALSE(stored.isEmpty());
        stored.insert(c.key, c.value);
        EXPECT_EQ(decodingError(stored),
                  "\"" + std::string(c.base) + "\": \"" + c.key + "\": " + c.problem);
    }
    // A whole number written with a fraction of zero is still whole.
    EXPECT_EQ(decodingError(parsed(R"({"type": "caseconv", "userDescription": "", "field": "",
                                       "caseConversionType": 3.0})")),
              "");
}

// Entry 14 of kStoredActions is the replace action. The type text is compared case-sensitively,
// and every error about the type itself is reported under "action" because no action type is known
// yet.
TEST(VLActionCoding, TheTypeIsMatchedExactly) {
    const QJsonObject replace = parsed(kStoredActions[14]);
    QJsonObject capital = replace;
    capital.insert("type", "Replace");
    EXPECT_EQ(decodingError(capital), "\"action\": \"type\": unknown type \"Replace\"");
    QJsonObject untyped = replace;
    untyped.remove("type");
    EXPECT_EQ(decodingError(untyped), "\"action\": \"type\": missing");
    untyped.insert("type", 3);
    EXPECT_EQ(decodingError(untyped), "\"action\": \"type\": not a text");
    EXPECT_EQ(decodingError(QJsonValue("replace")), "\"action\": \"\": not an object");

    // Keys beyond the type's own are ignored.
    QJsonObject extra = replace;
    extra.insert("somethingElse", QJsonArray{1, 2});
    // Unknown keys are dropped on decode, so the encoding equals the entry without
    // "somethingElse".
    EXPECT_EQ(VLActionCodable::decode(extra).encode(), replace);
}

// An absent removeDupes version and onlySameContent decode as 1 and false. A null adjustcover
// version or scalingMode is treated like an absent one, and the absent sizeMode takes max.
TEST(VLActionCoding, DefaultedKeysTakeTheirDefaultsWhenAbsentOrNull) {
    const VLActionCodable dupes = VLActionCodable::decode(
        parsed(R"({"type": "removeDupes", "userDescription": "", "field": "ARTIST"})"));
    const auto& removeDupes = static_cast<const VLActionRemoveDuplicateFields&>(dupes.action());
    EXPECT_EQ(removeDupes.version.wrappedValue, 1);
    EXPECT_FALSE(removeDupes.onlySameContent.wrappedValue);

    const VLActionCodable cover = VLActionCodable::decode(parsed(
        R"({"type": "adjustcover", "userDescription": "", "field": "", "coverType": 0,
            "compression": 80, "isUseMaxSize": true, "maxSize": 500, "isCropToSquare": false,
            "version": null, "scalingMode": null})"));
    const auto& adjust = static_cast<const VLActionAdjustCover&>(cover.action());
    EXPECT_EQ(adjust.version.wrappedValue, 1);
    EXPECT_EQ(adjust.scalingMode.wrappedValue, VLActionAdjustCoverScalingMode::scaleProportionally);
    EXPECT_EQ(adjust.sizeMode.wrappedValue, VLActionAdjustCoverSizeMode::max);
}

// A copy owns a separate action. Changing both a replace-specific field and the shared field on
// the copy leaves the original's encoding as stored.
TEST(VLActionCoding, ACopiedCodableSharesNothing) {
    const VLActionCodable original = VLActionCodable::decode(parsed(kStoredActions[14]));
    const VLActionCodable copy = original.copy();
    EXPECT_NE(&copy.action(), &original.action());
    static_cast<VLActionReplace&>(copy.action()).original = "changed";
    copy.action().field = "COMMENT";
    EXPECT_EQ(original.encode(), parsed(kStoredActions[14]));

    // The codable holds the action itself: a change of the action is what it stores.
    VLActionCodable wrapped = original.sharedAction()->codable();
    // action() hands out a writable reference even through a const codable. The change shows in
    // wrapped because both refer to one action object.
    static_cast<VLActionReplace&>(original.action()).replace = "featuring";
    EXPECT_EQ(wrapped.encode().value("replace"), "featuring");
}

// Each table entry lists only the type-specific keys. The loop adds the type, an empty description
// and the field, which is empty except for coverProperties, whose field starts as
// tagPanelKeepText().
TEST(VLActionService, NewActionsHaveTheDefaultsOfTheirType) {
    const std::pair<VLActionType, const char*> expected[] = {
        {VLActionType::adjustCover,
         R"({"coverType": 0, "compression": 80, "isUseMaxSize": true, "maxSize": 500,
             "isCropToSquare": false, "version": 1, "scalingMode": 0, "sizeMode": 0})"},
        {VLActionType::caseconv, R"({"caseConversionType": 1})"},
        {VLActionType::convertCodepage, R"({"encoding": 0})"},
        {VLActionType::coverProperties,
         R"({"isSetCoverType": false, "coverType": 3, "isSetCoverDescription": false,
             "isSetForAll": true, "forCoverType": 3})"},
        {VLActionType::exportCover,
         R"({"isOnlyType": false, "coverType": 3, "isDuplicates": false})"},
        {VLActionType::format, R"({"format": ""})"},
        {VLActionType::importCover, R"({"coverType": 3, "isRemoveCovers": false})"},
        {VLActionType::importFields, R"({"format": ""})"},
        {VLActionType::importTextFile, R"({"format": ""})"},
        {VLActionType::mergeDupes, R"({"separator": ""})"},
        {VLActionType::regexp, R"({"regexp": "", "replacement": "", "isCaseSensitive": false})"},
        {VLActionType::removeDupes, R"({"version": 1, "onlySameContent": false})"},
        {VLActionType::removeFields, R"({"isRemoveCovers": false})"},
        {VLActionType::removeFieldsExcept, R"({"isKeepCovers": true})"},
        {VLActionType::replace,
         R"({"original": "", "replace": "", "isMatchWord": false, "isCaseSensitive": false})"},
        {VLActionType::split, R"({"separator": ""})"},
    };
    // A table the same size as allActionTypes() means that, with distinct entries, every type's
    // defaults are checked.
    ASSERT_EQ(std::size(expected), allActionTypes().size());
    for (const auto& [type, settings] : expected) {
        SCOPED_TRACE(rawValue(type).toStdString());
        const std::shared_ptr<VLAction> action = VLActionService::makeAction(type);
        EXPECT_EQ(action->type(), type);
        EXPECT_EQ(action->codable().alternative(), type);
        QJsonObject stored = parsed(settings);
        stored.insert("type", rawValue(type));
        stored.insert("userDescription", "");
        stored.insert("field",
                      type == VLActionType::coverProperties ? tagPanelKeepText() : QString());
        EXPECT_EQ(action->codable().encode(), stored);
    }
}

// The cases pin the exact summary text. Replace adds its flags in parentheses only when at least
// one is set. A listed encoding shows its name, while encoding 0 shows the bare number. Some
// summaries contain double spaces that must be kept.
TEST(VLAction, SummaryLines) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"type": "caseconv", "field": "TITLE", "caseConversionType": 1})",
         R"(Case conversion "TITLE": Mixed Case)"},
        {R"({"type": "caseconv", "field": "_ALL", "caseConversionType": 3})",
         R"(Case conversion "_ALL": lower)"},
        {R"({"type": "convertCodepage", "field": "ALBUM", "encoding": 11})",
         R"(Convert Codepage: "ALBUM":  Windows 1251 (Cyrillic))"},
        {R"({"type": "convertCodepage", "field": "ALBUM", "encoding": 0})",
         R"(Convert Codepage: "ALBUM":  0)"},
        {R"({"type": "replace", "field": "TITLE", "original": "a", "replace": "b",
             "isMatchWord": false, "isCaseSensitive": false})",
         R"(Replace "TITLE": "a" -> "b")"},
        {R"({"type": "replace", "field": "TITLE", "original": "a", "replace": "b",
             "isMatchWord": true, "isCaseSensitive": true})",
         R"(Replace "TITLE": "a" -> "b" (Matches Word, Case Sensitive))"},
        {R"({"type": "replace", "field": "T", "original": "", "replace": "", "isMatchWord": false,
             "isCaseSensitive": true})",
         R"(Replace "T": "" -> "" (Case Sensitive))"},
        {R"({"type": "regexp", "field": "TITLE", "regexp": "^(\\d+)\\.", "replacement": "$1 - ",
             "isCaseSensitive": true})",
         R"(Replace with Regular Expression "TITLE": "^(\d+)\." -> "$1 - ")"},
        {R"({"type": "split", "field": "GENRE", "separator": ";"})",
         R"(Split tag field "GENRE": ;)"},
        {R"({"type": "mergeDupes", "field": "ARTIST", "separator": "; "})",
         R"(Merge duplicate fields "ARTIST": ; )"},
        {R"({"type": "removeDupes", "field": "ARTIST"})", R"(Remove duplicate fields "ARTIST")"},
        {R"({"type": "adjustcover", "field": "", "coverType": 1, "compression": 80,
             "isUseMaxSize": true, "maxSize": 500, "isCropToSquare": true})",
         R"(Adjust Cover "JPEG, 500px max, crop square")"},
        {R"({"type": "coverProperties", "isSetCoverType": true, "coverType": 4,
             "isSetCoverDescription": true, "field": "Scan", "isSetForAll": false,
             "forCoverType": 3})",
         R"(Set Cover Properties: Back Cover "Scan" (set for Front Cover))"},
        {R"({"type": "removeFields", "field": "COMMENT", "isRemoveCovers": true})",
         R"(Remove fields "COMMENT"  and remove covers)"},
    };
    for (const auto& [text, summary] : cases) {
        SCOPED_TRACE(text);
        QJsonObject stored = parsed(text);
        // None of the case texts carries "userDescription", which is a required key, so it is
        // added before decoding.
        stored.insert("userDescription", "");
        const VLActionCodable codable = VLActionCodable::decode(stored);
        EXPECT_EQ(codable.action().summary().toStdString(), summary);
    }
}

// summary() changes the action. It raises version 1 to 2, and for an adjust-cover action with
// isCropToSquare set it also moves scalingMode to 2. The change then shows in the encoding.
TEST(VLAction, SummaryBringsVersionedSettingsToVersionTwo) {
    const VLActionCodable dupes = VLActionCodable::decode(
        parsed(R"({"type": "removeDupes", "userDescription": "", "field": "ARTIST"})"));
    EXPECT_EQ(dupes.encode().value("version"), 1);
    dupes.action().summary();
    EXPECT_EQ(dupes.encode().value("version"), 2);

    const VLActionCodable cover = VLActionCodable::decode(parsed(
        R"({"type": "adjustcover", "userDescription": "", "field": "", "coverType": 0,
            "compression": 80, "isUseMaxSize": true, "maxSize": 500, "isCropToSquare": true})"));
    cover.action().summary();
    EXPECT_EQ(cover.encode().value("version"), 2);
    EXPECT_EQ(cover.encode().value("scalingMode"), 2);
}

// Without a registered editor, edit returns false. A registered function receives the action and
// the usePrevious flag, and its result becomes edit's result. The registry outlives the test, so
// the editor is removed at the end by registering an empty function.
TEST(VLAction, EditAsksTheRegisteredEditor) {
    const std::shared_ptr<VLAction> split = VLActionService::makeAction(VLActionType::split);
    EXPECT_FALSE(split->edit(false));
    bool sawPrevious = false;
    VLAction::registerEditor(VLActionType::split, [&](VLAction& action, bool usePrevious) {
        sawPrevious = usePrevious;
        static_cast<VLActionSplitField&>(action).separator = "/";
        return true;
    });
    EXPECT_TRUE(split->edit(true));
    EXPECT_TRUE(sawPrevious);
    EXPECT_EQ(static_cast<VLActionSplitField&>(*split).separator, "/");
    VLAction::registerEditor(VLActionType::split, {});
    EXPECT_FALSE(split->edit(false));
}

}  // namespace
