/*
 * Checks the one-shot contract of kept_for_header. A kept value comes back from take only for the
 * same path, and only while the file there is unchanged. Any take, matching or not, discards the
 * kept value. Appending to the file between keep and take makes the take return null, and drop
 * discards the value too.
 */
#include "handler/kept_for_header.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"

namespace {

TEST(KeptForHeader, OnlyTheNextTakeOfTheSameUnchangedFileFindsIt) {
    velora_test::temp_folder folder;
    const std::string a = folder.file("a.wav");
    const std::string b = folder.file("b.wav");
    std::ofstream(a) << "first";
    std::ofstream(b) << "second";
    kept_for_header<int> kept;

    kept.keep(a.c_str(), std::make_unique<int>(1));
    EXPECT_EQ(kept.take(b.c_str()), nullptr);  // another path
    EXPECT_EQ(kept.take(a.c_str()), nullptr);  // the failed take dropped it

    kept.keep(a.c_str(), std::make_unique<int>(2));
    const auto taken = kept.take(a.c_str());
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 2);
    EXPECT_EQ(kept.take(a.c_str()), nullptr);  // taken once only

    kept.keep(a.c_str(), std::make_unique<int>(3));
    std::ofstream(a, std::ios::app) << " and more";  // the file changed in between
    EXPECT_EQ(kept.take(a.c_str()), nullptr);

    kept.keep(a.c_str(), std::make_unique<int>(4));
    kept.drop();
    EXPECT_EQ(kept.take(a.c_str()), nullptr);
}

}  // namespace
