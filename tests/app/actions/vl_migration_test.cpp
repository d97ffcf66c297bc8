#include <gtest/gtest.h>

#include "actions/vl_migration.h"

namespace {

QString unquoted(const QString& value) {
    try {
        return VLMigration::unquote(value);
    } catch (const VLMigrationError& error) {
        return QStringLiteral("!") + error.localizedDescription();
    }
}

TEST(VLMigrationUnquote, Escapes) {
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a\\\\nb", "a\\nb"},
        {"\\r\\n\\t", "\r\n\t"},
        {"\\0", QString(QChar(u'\0'))},
        {"\\u0041\\x41\\x{0041}", "AAA"},
        {"\\u+041", "A"},
        {"\\x28\\x29\\x7c\\x2c\\x22\\x5c", "()|,\"\\"},
        {"\\q", "!Invalid syntax: Unexpected character when unquoting"},
        {"\\N", "!Invalid syntax: Unexpected character when unquoting"},
        {"\\uD800", "!Invalid syntax: Cannot convert four-digit unicode hex char D800"},
        {"\\u00G1", "!Invalid syntax: Cannot convert four-digit unicode hex char 00G1"},
        {"\\x-1", "!Invalid syntax: Cannot convert two-digit hex char -1"},
        {"\\x-0", QString(QChar(u'\0'))},
        // Escapes cut off by the end of the value never read past it.
        {"\\x4", "!Invalid syntax: Cannot convert two-digit hex char 4"},
        {"\\u12", "!Invalid syntax: Cannot convert four-digit unicode hex char 12"},
        {"\\x{0041", "!Invalid syntax: Cannot convert four-digit unicode hex char 0041"},
        {"a\\", "!Invalid syntax: Unexpected end of text when unquoting"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(unquoted(value), expected) << value.toStdString();
}

TEST(VLMigrationError, Descriptions) {
    EXPECT_EQ(VLMigrationError::unknownActionType("99").localizedDescription(),
              "Unknown action type: 99");
    EXPECT_EQ(VLMigrationError::missingActionParameter("F").localizedDescription(),
              "Action is missing parameter F");
    EXPECT_EQ(VLMigrationError::errorAtImport("", "x").localizedDescription(),
              "Error when importing 'x':\n\nUnknown Error.\n\nThe action group is ignored and "
              "not imported.");
}

}  // namespace
