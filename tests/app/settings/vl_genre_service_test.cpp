/*
 * Checks the shared genre table: every number from 0 to 147 except 133 is present, which gives 147
 * names, and shared() returns the same instance on each call.
 */
#include "settings/vl_genre_service.h"

#include <gtest/gtest.h>

TEST(GenreService, StandardTable) {
    const QMap<int, QString>& genres = VLGenreService::shared().genres();
    EXPECT_EQ(genres.size(), 147);
    for (int number = 0; number <= 147; ++number)
        EXPECT_EQ(genres.contains(number), number != 133) << number;
    EXPECT_EQ(genres.value(0), "Blues");
    EXPECT_EQ(genres.value(40), "Alt. Rock");
    EXPECT_EQ(genres.value(132), "Britpop");
    EXPECT_EQ(genres.value(134), "Polsk Punk");
    EXPECT_EQ(genres.value(147), "Synthpop");
    EXPECT_EQ(&VLGenreService::shared(), &VLGenreService::shared());
    EXPECT_EQ(VLGenreService::shared().names().size(), 147);
}
