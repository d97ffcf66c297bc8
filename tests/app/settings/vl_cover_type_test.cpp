/*
 * Checks the cover type mapping three ways: integer raw values to enum cases and back, the fixed
 * display order from allCoverTypes, which is not raw order, and JSON coding as the raw integer.
 * Display names are pinned for a few cases and must be non-empty for every listed type.
 */
#include <gtest/gtest.h>

#include <QJsonValue>
#include <set>

#include "settings/vl_cover_type.h"

TEST(CoverType, RawValuesAndOrderAreDistinctTables) {
    struct Case {
        std::int64_t raw;
        std::optional<VLCoverType> type;
    };
    // Valid raw values run from 0 to 20, so 21 and -1, just outside that range, must give nullopt.
    for (const Case& c : {Case{3, VLCoverType::frontCover}, Case{0, VLCoverType::other},
                          Case{20, VLCoverType::publisherLogotype}, Case{9, VLCoverType::conductor},
                          Case{21, std::nullopt}, Case{-1, std::nullopt}})
        EXPECT_EQ(coverTypeFromRawValue(c.raw), c.type) << c.raw;

    const auto& all = allCoverTypes();
    EXPECT_EQ(all.front(), VLCoverType::frontCover);
    EXPECT_EQ(all.back(), VLCoverType::publisherLogotype);
    EXPECT_EQ(all[10], VLCoverType::conductor);
    // Display order starts 3, 4, 0 and puts raw 9 at index 10, so entry i of this table must match
    // position i of the list.
    const int expectedRaw[] = {3,  4,  0,  8,  10, 1,  2,  5,  6,  7, 9,
                               11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::set<int> seen;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(rawValue(all[i]), expectedRaw[i]) << i;
        EXPECT_EQ(coverTypeFromRawValue(rawValue(all[i])), all[i]);
        EXPECT_FALSE(coverTypeDisplayName(all[i]).isEmpty());
        seen.insert(rawValue(all[i]));
    }
    // Twenty-one distinct values over a 21-entry list means no raw value appears twice.
    EXPECT_EQ(seen.size(), 21u);
}

TEST(CoverType, DisplayNames) {
    EXPECT_EQ(coverTypeDisplayName(*coverTypeFromRawValue(1)), "File Icon");
    EXPECT_EQ(coverTypeDisplayName(*coverTypeFromRawValue(2)), "Icon");
    EXPECT_EQ(coverTypeDisplayName(*coverTypeFromRawValue(17)), "Fish");
    EXPECT_EQ(coverTypeDisplayName(VLCoverType::frontCover), "Front Cover");
    EXPECT_EQ(coverTypeDisplayName(VLCoverType::bandLogotype), "Band Logotype");
}

TEST(CoverType, CodedAsItsRawValue) {
    EXPECT_EQ(encodeCoverType(VLCoverType::backCover), QJsonValue(4));
    for (VLCoverType type : allCoverTypes())
        EXPECT_EQ(decodeCoverType(encodeCoverType(type)), type);
    // 3.5 is not whole, "3" is a string, QJsonValue() is null and 1e300 is far beyond any 64-bit
    // integer, so each must decode to nullopt.
    for (const QJsonValue& bad : {QJsonValue(21), QJsonValue(-1), QJsonValue(3.5), QJsonValue("3"),
                                  QJsonValue(), QJsonValue(1e300)})
        EXPECT_EQ(decodeCoverType(bad), std::nullopt) << bad.toVariant().toString().toStdString();
}
