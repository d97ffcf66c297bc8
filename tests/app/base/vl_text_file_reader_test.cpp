/*
 * Tests the text-file reader. readTextFile decodes a whole file: UTF-8 with or without a mark,
 * marked UTF-16 and UTF-32, or a detected single-byte encoding. readTextPreview returns the first
 * line of a bounded prefix. Failures come as a VLTextFileError, thrown by readTextFile or set
 * through the preview's out-parameter, with the same code from both. Fifos, devices and folders
 * are refused without blocking. Each test writes its files into a fresh temporary folder through
 * place.
 */
#include "base/vl_text_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class TextFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
    // Writes the bytes to a file of that name in the temporary folder and returns its full path.
    // The file closes when it leaves scope, so the bytes are on disk before the path is read.
    QString place(const QString& name, const QByteArray& bytes) {
        QFile file(folder_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QTemporaryDir folder_;
};

TEST_F(TextFileReaderTest, ReadsUtf8AndMarkedUtf16And32) {
    // Mixes ASCII, an en dash, and an emoji outside the Basic Multilingual Plane, so surrogate
    // pairs and four-byte UTF-8 are exercised. The part before the break is what the preview must
    // return.
    const QString text = QStringLiteral("Ä – 1\n\u00E9\U0001F600");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"utf8", text.toUtf8()},
        {"utf8-bom", "\xEF\xBB\xBF" + text.toUtf8()},
        {"utf16le", QByteArray("\xFF\xFE") +
                        QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)},
        {"utf16be", QByteArray("\xFE\xFF") +
                        [&] {
                            // Big-endian UTF-16 writes each code unit with its high byte first,
                            // and the emoji's surrogate pair becomes two such units.
                            QByteArray be;
                            for (QChar c : text)
                                be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
                            return be;
                        }()},
        {"utf32le",
         [&] {
             // The length is given explicitly because the four-byte mark ends in two zero bytes
             // that a plain C string would stop at.
             QByteArray le("\xFF\xFE\0\0", 4);
             // Each code point becomes four bytes, least significant first.
             for (char32_t c : text.toUcs4())
                 for (int shift = 0; shift < 32; shift += 8) le.append(char((c >> shift) & 0xFF));
             return le;
         }()},
    };
    for (const auto& c : cases) {
        const QString path = place(c.name, c.bytes);
        EXPECT_EQ(readTextFile(path), text) << c.name;
        EXPECT_EQ(readTextPreview(path), QStringLiteral("Ä – 1")) << c.name;
    }
    // An empty file reads as empty text, not as an error.
    EXPECT_EQ(readTextFile(place("empty", {})), "");
}

TEST_F(TextFileReaderTest, DetectsOtherEncodings) {
    // Latin-1 text that is not valid UTF-8.
    const QString french = QStringLiteral(
        "Le café est déjà prêt, et la crème brûlée aussi. Nous avons passé une très belle "
        "soirée à la fête du village, où l'été était chaud et les chansons étaient françaises.\n");
    EXPECT_EQ(readTextFile(place("latin1", french.toLatin1())), french);
}

TEST_F(TextFileReaderTest, RefusesWhatIsNotARegularTextFileWithoutHanging) {
    const QString fifo = folder_.filePath("fifo");
    // Opening a named pipe for reading would wait for a writer, so the reader has to refuse it
    // from its type alone.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* label;
        QString path;
        VLTextFileError::Code code;
    } cases[] = {
        {"fifo", fifo, VLTextFileError::Code::notARegularFile},
        {"device", "/dev/zero", VLTextFileError::Code::notARegularFile},
        {"folder", folder_.path(), VLTextFileError::Code::notARegularFile},
        {"missing", folder_.filePath("none.txt"), VLTextFileError::Code::unreadable},
        // An unpaired surrogate behind a UTF-16 mark, and binary data.
        {"bad utf16", place("bad16", QByteArray("\xFF\xFE\x41\x00\x00\xD8", 6)),
         VLTextFileError::Code::undecodable},
        {"binary", place("binary", QByteArray("\x00\x01\x02\xFF\x00\x80\x9F", 7)),
         VLTextFileError::Code::undecodable},
    };
    for (const auto& c : cases) {
        std::optional<VLTextFileError> previewError;
        EXPECT_EQ(readTextPreview(c.path, &previewError), std::nullopt) << c.label;
        ASSERT_TRUE(previewError) << c.label;
        EXPECT_EQ(previewError->code(), c.code) << c.label;
        try {
            readTextFile(c.path);
            ADD_FAILURE() << c.label << " was read";
        } catch (const VLTextFileError& error) {
            EXPECT_EQ(error.code(), c.code) << c.label;
            // The thrown error's description names the path that failed.
            EXPECT_TRUE(error.localizedDescription().contains(c.path)) << c.label;
        }
    }
}

TEST_F(TextFileReaderTest, PreviewReadsABoundedPrefixCutAtACharacter) {
    // No line break in the first MiB: the preview stops there, inside no character.
    QByteArray big(kTextPreviewLimit - 1, 'a');
    big += "\xC3\xA4" + QByteArray(100, 'b') + "\nrest";
    const std::optional<QString> preview = readTextPreview(place("big", big));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), kTextPreviewLimit - 1);
    EXPECT_FALSE(preview->contains(u'\uFFFD'));

    // CRLF ends the preview's line without leaving a stray CR behind, while the full read keeps
    // the break as stored.
    EXPECT_EQ(readTextPreview(place("lines", "first\r\nsecond")), "first");
    EXPECT_EQ(readTextFile(place("lines2", "first\r\nsecond")), "first\r\nsecond");
}

// With the flag false, an incomplete trailing sequence is dropped silently. A lone lead byte after
// "ab" gives "ab", and an odd byte after a UTF-16 mark and "A" gives "A". With the flag true,
// complete text decodes whole.
TEST(TextDecoding, IncompleteTailIsLeftOutOnlyWhenTheTextMayContinue) {
    EXPECT_EQ(decodeText("ab\xC3", false), "ab");
    EXPECT_EQ(decodeText("ab\xC3\xA4", true), QStringLiteral("ab\u00E4"));
    EXPECT_EQ(decodeText(QByteArray("\xFF\xFE\x41\x00\x3D", 5), false), "A");
}

}  // namespace
