#include <gtest/gtest.h>

#include <QString>

#include "tagsources/script/vl_html_text.h"

namespace {

// A reference ends at a ";" no more than 40 characters after its "&"; text with no such ";" stays
// as it is.
TEST(HtmlText, ReferencesEndWithinFortyCharacters) {
    const QString zeros36(36, u'0');
    const struct {
        QString html;
        QString text;
    } cases[] = {
        {"&#" + zeros36 + "65;", "A"},                 // ";" 40 characters after "&"
        {"&#0" + zeros36 + "65;", "&#0" + zeros36 + "65;"},  // 41: no reference
        {"&amp", "&amp"},
        {"a & b; &lt;", "a & b; <"},
        {"&&&amp;", "&&&"},
    };
    for (const auto& c : cases) EXPECT_EQ(vlHtmlToText(c.html), c.text) << c.html.toStdString();
}

// Every "&" looks for its ";" only near it: a page of millions of them converts in linear time
// (it took hours when each looked to the end of the page).
TEST(HtmlText, PageOfAmpersandsWithoutSemicolons) {
    const QString html = QString(qsizetype(1) << 22, u'&') + QStringLiteral("&amp;");
    const QString text = vlHtmlToText(html);
    EXPECT_EQ(text.size(), (qsizetype(1) << 22) + 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("&&")));
}

}  // namespace
