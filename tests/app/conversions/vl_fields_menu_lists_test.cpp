/*
 * Tests the two fixed lists shown in the fields menu, information field codes and function
 * signatures, and the text inserted into a format string when an entry is picked. The inserted
 * text is then run through the converter service's tokenizer, which shows that a field code
 * becomes a placeholder token and a function call becomes a plain text token.
 */
#include "conversions/vl_fields_menu_lists.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "format/vl_converter_service.h"

namespace {

// Compares QStrings with operator<, which orders by UTF-16 code unit and ignores the locale.
bool ascendingByCode(const QStringList& list) {
    return std::is_sorted(list.begin(), list.end(),
                          [](const QString& a, const QString& b) { return a < b; });
}

TEST(FieldsMenuLists, InformationFieldsRunSortedButEndWithTheVideoBitRate) {
    const QStringList& fields = fieldsMenuInformationFields();
    ASSERT_EQ(fields.size(), 45);
    EXPECT_EQ(fields.first(), "bitrate");
    // The first 44 codes are sorted; video_bitrate is placed last, out of that order.
    EXPECT_EQ(fields.mid(42), QStringList({"video_height", "video_width", "video_bitrate"}));
    EXPECT_TRUE(ascendingByCode(fields.first(44)));
    EXPECT_FALSE(ascendingByCode(fields));
    EXPECT_EQ(QStringList(fields).removeDuplicates(), 0);
    // The same address on both calls shows that one shared list is returned each time.
    EXPECT_EQ(&fields, &fieldsMenuInformationFields());
}

TEST(FieldsMenuLists, FunctionsAreSortedSignatures) {
    const QStringList& functions = fieldsMenuFunctions();
    ASSERT_EQ(functions.size(), 49);
    EXPECT_EQ(functions.first(), "add(x,y)");
    EXPECT_EQ(functions.last(), "upper(string)");
    EXPECT_TRUE(ascendingByCode(functions));
    for (const char* entry : {"fmtDuration(x,y,h,ms)", "fmtNum(x)", "caps(string,...)",
                              "caps2(string,...)", "caps3(string,...)", "rand()"})
        EXPECT_TRUE(functions.contains(entry)) << entry;
    for (const QString& signature : functions) {
        EXPECT_TRUE(signature.endsWith(u')') && signature.count(u'(') == 1)
            << qPrintable(signature);
        EXPECT_FALSE(signature.contains(u' ')) << qPrintable(signature);
    }
}

TEST(FieldsMenuLists, PickingAnEntryInsertsItsFormatStringText) {
    EXPECT_EQ(informationFieldInsertion("length_seconds"), "%_length_seconds%");
    // A field code is wrapped as "%_code%", with a leading underscore, and a function signature
    // gets a "$" prefix.
    EXPECT_EQ(functionInsertion("if(x,y,z)"), "$if(x,y,z)");

    // Inserted at the caret: into an empty field, and inside a text token, which splits.
    using Tokens = std::vector<Token>;
    const Tokens field = VLConverterService::tokens(informationFieldInsertion("length"));
    EXPECT_EQ(VLConverterService::insertTokens(field, {}, 0), field);
    EXPECT_EQ(field, Tokens{Token({"%_length%", true})});
    const Tokens function = VLConverterService::tokens(functionInsertion("len(x)"));
    EXPECT_EQ(function, Tokens{Token({"$len(x)", false})});
    // Inserting at offset 1 splits the text token "ab" into "a" and "b" around the new token.
    EXPECT_EQ(VLConverterService::insertTokens(function, {{"ab", false}}, 1),
              (Tokens{{"a", false}, {"$len(x)", false}, {"b", false}}));
}

}  // namespace
