/*
 * Checks the image-kind helpers. imageFileExtension picks an extension from a file's leading bytes
 * and falls back to "bin". mimeTypeForFileExtension and fileExtensionForMimeType map between
 * extensions and MIME types, and isSafeFileExtension decides which extensions may name a file.
 * coverFileExtension combines them, preferring the stored MIME type and falling back to the bytes.
 */
#include <gtest/gtest.h>

#include "covers/vl_image_kind.h"

using namespace vlimage;

// Each case pairs leading bytes with the expected extension; the truncated or slightly different
// inputs give "bin", so a match needs the whole signature.
TEST(ImageKind, ExtensionFromLeadingBytes) {
    struct Case {
        QByteArray bytes;
        const char* extension;
    };
    const Case cases[] = {
        {QByteArray(), "bin"},
        {QByteArray("\xff\xd8", 2), "bin"},
        {QByteArray("\xff\xd8\xff\xe0", 4), "jpg"},
        {QByteArray("\x89PNG\r\n\x1a\n rest", 13), "png"},
        {QByteArray("\x89PNG\r\n\x1a", 7), "bin"},
        {QByteArray("GIF89a and more"), "gif"},
        {QByteArray("GIF87a"), "gif"},
        {QByteArray("GIF88a"), "bin"},
        {QByteArray("BMxx"), "bmp"},
        {QByteArray("II*\0", 4), "tiff"},
        {QByteArray("MM\0*", 4), "tiff"},
        {QByteArray("MM\0+", 4), "bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageFileExtension(c.bytes), c.extension) << c.bytes.toHex().toStdString();
}

// The extension is matched without regard to case, with jpg and jfif mapping to jpeg; any other
// extension, even an empty one, is appended to "image/" as it stands.
TEST(ImageKind, MimeTypeFromExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"JPG", "image/jpeg"}, {"Jfif", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
        {"GIF", "image/gif"},  {"TIFF", "image/tiff"}, {"bin", "image/bin"},   {"", "image/"},
    };
    for (const auto& [extension, mime] : cases)
        EXPECT_EQ(mimeTypeForFileExtension(extension), mime) << extension;
}

// Only the text after the first slash is used, so "a/b/c" gives "b/c"; jpeg and jpg give jpg
// whatever their case, a string without a slash gives no value, and "image/" gives an empty one.
TEST(ImageKind, ExtensionFromMimeType) {
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"image/jpeg", "jpg"}, {"IMAGE/JPEG", "jpg"},      {"image/jpg", "jpg"},
        {"image/png", "png"},  {"image/x-icon", "x-icon"}, {"image/svg+xml", "svg+xml"},
        {"image/", ""},        {"jpeg", std::nullopt},     {"a/b/c", "b/c"},
    };
    for (const auto& [mime, extension] : cases)
        EXPECT_EQ(fileExtensionForMimeType(mime), extension) << mime;
}

// Accepted are lowercase letters, digits and inner '-', '+' or single dots, up to sixteen
// characters; an empty string, a leading dot, dash or plus, "..", uppercase, slashes, spaces,
// seventeen characters and non-ASCII letters are refused.
TEST(ImageKind, OnlySafeExtensionsNameFiles) {
    for (const char* good : {"jpg", "x-icon", "svg+xml", "tar.gz", "0", "abcdefghijklmnop"})
        EXPECT_TRUE(isSafeFileExtension(good)) << good;
    for (const char* bad : {"", "../../etc/passwd", "..", "a..b", ".hidden", "-x", "+x", "JPG",
                            "a/b", "a b", "abcdefghijklmnopq", "jp\u00e9g", "a\\b"})
        EXPECT_FALSE(isSafeFileExtension(QString::fromUtf8(bad))) << bad;

    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The stored MIME type wins over the bytes...
    EXPECT_EQ(coverFileExtension("image/jpeg", png), "jpg");
    EXPECT_EQ(coverFileExtension("image/x-icon", png), "x-icon");
    // ...unless it gives no extension, or one that must not name a file.
    EXPECT_EQ(coverFileExtension("jpeg", png), "png");
    EXPECT_EQ(coverFileExtension("image/", png), "png");
    EXPECT_EQ(coverFileExtension("image/../../.bashrc", png), "png");
    EXPECT_EQ(coverFileExtension("image/a/b", QByteArray("??")), "bin");
}
