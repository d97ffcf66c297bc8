// What the conversion-dialog widget tests share: a settings file of the test's own, the
// plain text and colour of a preview label, and records of audio files.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

#include "base/vl_bridge_qt.h"
#include "bridge/cvl_metadata.h"
#include "conversions/ui/vl_token_field.h"
#include "conversions/vl_conversion_preview.h"
#include "settings/preferences.h"

namespace vlconversiontest {

// The text a preview label shows, as a reader sees it.
inline QString plainText(const QLabel& label) {
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

// Whether the label's first character is drawn in the grey of errors and field names.
inline bool startsInGrey(const QLabel& label) {
    QTextDocument document;
    document.setHtml(label.text());
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat().foreground().color() == QColor(vlpreview::greyColorName());
}

// A word without spaces far wider than a dialog: 200 letters and underscores.
inline QString longWord() {
    QString word;
    for (int i = 0; i < 200; ++i)
        word += i % 8 == 7 ? QChar(u'_') : QChar(u'a' + i % 26);
    return word;
}

// A preview of a long word leaves the dialog as wide as it is for a short one: the preview
// wraps inside the word and shows it whole on the lines it takes.
inline void expectWrappedWithin(const QWidget& dialog, const QLabel& preview, int usualWidth) {
    QCoreApplication::sendPostedEvents();  // the layouts' requests
    EXPECT_EQ(dialog.width(), usualWidth);
    EXPECT_LE(dialog.minimumSizeHint().width(), usualWidth);
    EXPECT_LE(preview.mapTo(&dialog, QPoint(preview.width(), 0)).x(), dialog.width());
    EXPECT_GE(preview.height(), 3 * preview.fontMetrics().lineSpacing()) << "wrapped";
    EXPECT_GE(preview.height(), preview.heightForWidth(preview.width())) << "shown whole";
}

// A record of an audio file at the path.
inline CVLMetaData fileRecord(const QString& path) {
    CVLMetaData meta;
    const qsizetype slash = path.lastIndexOf(u'/');
    vlbridge::infoSetFolderpath(meta, path.left(slash + 1));
    vlbridge::infoSetFilename(meta, path.mid(slash + 1));
    return meta;
}

// A settings file of the test's own.
class ConversionDialogTest : public ::testing::Test {
protected:
    ConversionDialogTest()
        : preferences_(std::make_unique<Preferences>(settings_.filePath("Velora.ini"))) {}

    Preferences& preferences() { return *preferences_; }

    // The JSON list stored under the key; nothing when the key is absent.
    std::optional<QStringList> storedList(const char* key) const {
        const QVariant value = preferences_->object(QString::fromLatin1(key));
        if (!value.isValid())
            return std::nullopt;
        QStringList list;
        for (const auto& item :
             QJsonDocument::fromJson(value.toString().toUtf8()).array().toVariantList())
            list.append(item.toString());
        return list;
    }
    QVariant stored(const char* key) const {
        return preferences_->object(QString::fromLatin1(key));
    }
    void store(const char* key, const QVariant& value) {
        preferences_->setValue(QString::fromLatin1(key), value);
    }
    void storeList(const char* key, const QStringList& list) {
        preferences_->saveJSON(QJsonArray::fromStringList(list), QString::fromLatin1(key));
    }

    QTemporaryDir settings_;
    std::unique_ptr<Preferences> preferences_;
};

// Empties the field and types the text into it, as the user would.
inline void retype(VLTokenField& field, const QString& text) {
    field.setFocus();
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Delete);
    QTest::keyClicks(&field, text);
}

}  // namespace vlconversiontest
