/*
 * Checks that file-list column settings survive a JSON round trip and that decoding them is
 * strict. Each of the seven keys must be present with its own JSON kind, and a list decodes only
 * when every one of its columns does.
 */
#include "settings/vl_file_view_column_config.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

QJsonObject object(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

}  // namespace

TEST(FileViewColumnConfig, JsonForm) {
    const VLFileViewColumnConfig column{"Title", "$metasep(title,\\\\)", "%title%", "", false, 150,
                                        true};
    const QJsonObject json = column.toJson();
    // There are seven keys, one per field; width is written as a JSON number and isNumeric as a
    // bool.
    EXPECT_EQ(json.size(), 7);
    EXPECT_TRUE(json["width"].isDouble());
    EXPECT_EQ(json["width"].toInteger(), 150);
    EXPECT_TRUE(json["isNumeric"].isBool());
    EXPECT_EQ(VLFileViewColumnConfig::fromJson(json), column);

    const char* whole =
        R"({"name":"N","value":"V","field":"","sortBy":"","isNumeric":true,"width":80,"isActive":false,"extra":1})";
    EXPECT_EQ(VLFileViewColumnConfig::fromJson(object(whole)),
              (VLFileViewColumnConfig{"N", "V", "", "", true, 80, false}));

    // Every key is required, with its own JSON kind.
    for (const char* key : {"name", "value", "field", "sortBy", "isNumeric", "width", "isActive"}) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_EQ(VLFileViewColumnConfig::fromJson(missing), std::nullopt) << key;
    }
    // Each pair puts the wrong kind under one key: a fractional or string width, a numeric
    // isActive, a string isNumeric, or a null name.
    for (const auto& [key, value] :
         {std::pair{"width", QJsonValue(80.5)}, std::pair{"width", QJsonValue("80")},
          std::pair{"isActive", QJsonValue(1)}, std::pair{"isNumeric", QJsonValue("true")},
          std::pair{"name", QJsonValue(QJsonValue::Null)}}) {
        QJsonObject wrong = json;
        wrong[key] = value;
        EXPECT_EQ(VLFileViewColumnConfig::fromJson(wrong), std::nullopt) << key;
    }
}

TEST(FileViewColumnConfig, OneBadColumnFailsTheList) {
    const QList<VLFileViewColumnConfig> columns{{"A", "%a%", "%a%", "", false, 10, true},
                                                {"B", "%b%", "", "%_b%", true, 20, false}};
    EXPECT_EQ(columnsFromJson(columnsToJson(columns)), columns);
    // Removing sortBy from the second column alone makes the whole list fail, rather than just
    // dropping that column.
    QJsonArray damaged = columnsToJson(columns);
    QJsonObject second = damaged[1].toObject();
    second.remove("sortBy");
    damaged[1] = second;
    EXPECT_EQ(columnsFromJson(damaged), std::nullopt);
    // An empty array decodes to a valid empty list, not to a failure.
    EXPECT_EQ(columnsFromJson(QJsonArray{}), QList<VLFileViewColumnConfig>{});
}
