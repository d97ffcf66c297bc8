// The desktop entry and the AppStream metadata declare the MIME types Velora opens: each must be
// a type the loader takes (by the extensions the MIME database gives it), and each extension the
// loader takes must be declared, so that the file manager offers Velora for exactly those files.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>

#include "model/vl_metadata_service.h"
#include "shell/vl_playlist_reader.h"

namespace {

const QString desktopDir = QStringLiteral(VELORA_DESKTOP_DIR);

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> desktopEntry() {
    QMap<QString, QString> keys;
    bool inMainGroup = false;
    const QString text = readText(desktopDir + QStringLiteral("/app.velora.Velora.desktop"));
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(u'['))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        const qsizetype equals = line.indexOf(u'=');
        if (inMainGroup && equals > 0)
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

QStringList entryMimeTypes() {
    return desktopEntry().value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
}

// Texts of every element of that name in an XML file.
QStringList xmlElementTexts(const QString& path, const QString& element) {
    QStringList texts;
    QXmlStreamReader xml(readText(path));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == element)
            texts.append(xml.readElementText());
    }
    return texts;
}

// The types the program's own MIME package defines, with their glob extensions.
QMap<QString, QStringList> ownMimeTypes() {
    QMap<QString, QStringList> types;
    QXmlStreamReader xml(readText(desktopDir + QStringLiteral("/app.velora.Velora.mime.xml")));
    QString current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("mime-type"))
            current = xml.attributes().value(QLatin1String("type")).toString();
        else if (xml.name() == QLatin1String("glob"))
            types[current].append(xml.attributes().value(QLatin1String("pattern")).toString());
    }
    return types;
}

QStringList loaderExtensions() {
    return VLMetadataService::supportedAudioExtensions() + playlistFileExtensions();
}

// "*.flac" -> "flac"; patterns that are not a plain extension give nothing.
QString globExtension(const QString& pattern) {
    static const QRegularExpression plainExtension(QStringLiteral("^\\*\\.([^*?\\[]+)$"));
    const QRegularExpressionMatch match = plainExtension.match(pattern);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

QStringList extensionsOfType(const QString& name) {
    QStringList patterns = ownMimeTypes().value(name);
    const QMimeType type = QMimeDatabase().mimeTypeForName(name);
    if (type.isValid())
        patterns += type.globPatterns();
    QStringList extensions;
    for (const QString& pattern : patterns) {
        const QString extension = globExtension(pattern);
        if (!extension.isEmpty())
            extensions.append(extension);
    }
    return extensions;
}

bool mimeDatabaseKnowsAudio() {
    return QMimeDatabase().mimeTypeForName(QStringLiteral("audio/flac")).isValid();
}

TEST(DesktopEntry, EveryDeclaredTypeIsOneTheLoaderOpens) {
    if (!mimeDatabaseKnowsAudio())
        GTEST_SKIP() << "no shared MIME database on this machine";
    const QStringList types = entryMimeTypes();
    ASSERT_FALSE(types.isEmpty());
    for (const QString& type : types) {
        const QStringList extensions = extensionsOfType(type);
        const bool opened = std::any_of(extensions.begin(), extensions.end(), [](const QString& e) {
            return loaderExtensions().contains(e);
        });
        EXPECT_TRUE(opened) << type.toStdString() << " has the extensions "
                            << extensions.join(u',').toStdString();
    }
}

TEST(DesktopEntry, EveryLoaderExtensionHasADeclaredType) {
    if (!mimeDatabaseKnowsAudio())
        GTEST_SKIP() << "no shared MIME database on this machine";
    // The MIME database gives "flc" to FLIC animations only: declaring that type would offer
    // Velora for videos it cannot read (a FLAC file named so is still found by its contents).
    const QStringList notDeclared = {QStringLiteral("flc")};
    const QStringList declared = entryMimeTypes();
    const QMap<QString, QStringList> own = ownMimeTypes();
    for (const QString& extension : loaderExtensions()) {
        if (notDeclared.contains(extension))
            continue;
        QStringList candidates;
        for (const QMimeType& type :
             QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + extension))
            candidates += type.aliases() << type.name();
        for (auto it = own.begin(); it != own.end(); ++it) {
            if (it.value().contains(QStringLiteral("*.") + extension))
                candidates.append(it.key());
        }
        if (candidates.isEmpty())
            continue;  // no type names the extension ("mp1", "mp+"): found by contents alone
        const bool covered = std::any_of(candidates.begin(), candidates.end(),
                                         [&](const QString& t) { return declared.contains(t); });
        EXPECT_TRUE(covered) << extension.toStdString() << ": none of "
                             << candidates.join(u',').toStdString() << " is declared";
    }
}

TEST(DesktopEntry, LaunchesThroughFileFieldCodeAndNamesItsIcon) {
    const QMap<QString, QString> entry = desktopEntry();
    // %F hands every file as an argument of its own, never through a shell.
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("velora %F"));
    // The desktop matches windows to the entry by the name the program gives itself.
    EXPECT_EQ(entry.value(QStringLiteral("Icon")), QStringLiteral("app.velora.Velora"));
    EXPECT_EQ(entry.value(QStringLiteral("StartupWMClass")), QStringLiteral("Velora"));
}

TEST(DesktopEntry, MetadataProvidesTheEntrysTypes) {
    const QStringList provided =
        xmlElementTexts(desktopDir + QStringLiteral("/app.velora.Velora.metainfo.xml.in"),
                        QStringLiteral("mediatype"));
    ASSERT_FALSE(provided.isEmpty());
    const QStringList declared = entryMimeTypes();
    for (const QString& type : provided) EXPECT_TRUE(declared.contains(type)) << type.toStdString();
    if (!mimeDatabaseKnowsAudio())
        return;  // aliases cannot be told from canonical names
    // Aliases aside (the entry lists them for desktops that look up the alias), every canonical
    // type of the entry is in the metadata too.
    QMimeDatabase database;
    for (const QString& type : declared) {
        const QMimeType known = database.mimeTypeForName(type);
        const QString canonical = known.isValid() ? known.name() : type;
        EXPECT_TRUE(provided.contains(canonical)) << canonical.toStdString();
    }
}

}  // namespace
