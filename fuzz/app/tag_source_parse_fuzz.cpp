// The tag sources' readers of what comes from outside: the built-in sources' search and release
// responses, and a user-defined source file with what it includes.
//
// The input's first part (up to the first NUL) is both a response body, parsed as JSON and read
// by every built-in source (Discogs and its variants, MusicBrainz), and a source file loaded from
// a tag-sources folder this target owns. The parts after it become files of that folder a source
// may name: "lib.inc", "doc.json" and the user settings "settings.json". Beside the folder lie
// files a source must never read (directly, by "..", or through a link in the folder).
//
// What must hold: readers never throw; every row and record maps keys the source gives to text
// (rows: "_url", "_coverurl" and the source's columns; records: upper-case field names,
// "_coverurl", "_length"), no more rows or records than the document has list elements, and the same
// document read twice gives the same result. A load fails only with the text-file or tag-source
// error, reads nothing outside the folder, keeps keys in lower case and reads the same twice.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "base/vl_text_file_reader.h"
#include "base/vl_unicode.h"
#include "fuzz_check.h"
#include "tagsources/vl_tag_source_error.h"
#include "tagsources/vl_web_source.h"
#include "tagsources/vl_web_source_custom.h"

namespace {

// A bound on the elements of all the document's lists: a list of n elements has n - 1 commas.
// Every row and record stands for one list element of the response.
qsizetype ListElementBound(const QByteArray& body) {
    return body.count(',') + body.count('[');
}

bool IsFieldKey(const QString& key) {
    if (key == u"_coverurl" || key == u"_length")
        return true;
    if (key.isEmpty())
        return false;
    for (QChar c : key) {
        if (!((c >= u'A' && c <= u'Z') || c == u'_'))
            return false;
    }
    return true;
}

VLWebSourceConfiguration Configuration() {
    VLWebSourceConfiguration configuration;
    configuration.discogsEndpoint = QStringLiteral("https://d.test");
    configuration.discogsConsumerKey = QStringLiteral("K");
    configuration.discogsConsumerSecret = QStringLiteral("S");
    configuration.musicBrainzEndpoint = QStringLiteral("https://mb.test");
    configuration.coverArtArchiveEndpoint = QStringLiteral("https://caa.test");
    return configuration;
}

void CheckBuiltInSources(const QByteArray& body) {
    static const VLWebSourceConfiguration configuration = Configuration();
    const VLJSONValue document =
        VLJSONValue::parse(std::string_view(body.constData(), std::size_t(body.size())));
    const qsizetype elements = document.isNull() ? 0 : ListElementBound(body);
    // The release-ID source asks for no search, but reads a search response as Discogs does.
    const QStringList discogsColumns =
        makeWebSource(VLWebSourceType::discogs, configuration)->indexFormat();
    for (VLWebSourceType type : allWebSourceTypes()) {
        if (type == VLWebSourceType::custom)
            continue;
        const std::shared_ptr<VLWebSource> source = makeWebSource(type, configuration);
        const QList<VLTagSourceRecord> rows = source->parseSearchResults(document);
        VELORA_FUZZ_CHECK(rows.size() <= elements);
        const QStringList columns =
            type == VLWebSourceType::discogsRelease ? discogsColumns : source->indexFormat();
        const QString releaseAddress = source->albumUrl().section(QStringLiteral("%s"), 0, 0);
        for (const VLTagSourceRecord& row : rows) {
            for (auto it = row.cbegin(); it != row.cend(); ++it) {
                VELORA_FUZZ_CHECK(it.key() == u"_url" || it.key() == u"_coverurl" ||
                                  columns.contains(it.key()));
            }
            if (row.contains(QStringLiteral("_url")))
                VELORA_FUZZ_CHECK(row.value(QStringLiteral("_url")).startsWith(releaseAddress));
        }
        const QList<VLTagSourceRecord> records = source->parseRelease(document);
        VELORA_FUZZ_CHECK(records.size() <= elements);
        for (const VLTagSourceRecord& record : records) {
            for (auto it = record.cbegin(); it != record.cend(); ++it)
                VELORA_FUZZ_CHECK(IsFieldKey(it.key()));
        }
        VELORA_FUZZ_CHECK(source->parseSearchResults(document) == rows);
        VELORA_FUZZ_CHECK(source->parseRelease(document) == records);
    }
}

// The folder the source files are written to, and what lies beside it.
struct Folder {
    QTemporaryDir root;
    QString sources;
    QString marker;  // the text of the files outside; no source may bring it in

    Folder()
        : root(QDir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                   .filePath(QStringLiteral("velora-tag-source-fuzz-XXXXXX"))) {
        VELORA_FUZZ_CHECK(root.isValid());
        sources = QDir(root.path()).filePath(QStringLiteral("Sources"));
        VELORA_FUZZ_CHECK(QDir().mkpath(sources));
        marker = QStringLiteral("outside-") + QUuid::createUuid().toString(QUuid::Id128);
        Write(root.filePath(QStringLiteral("outside.inc")),
              ("[name]=" + marker + "\n[indexurl]=" + marker + "\n").toUtf8());
        Write(root.filePath(QStringLiteral("outside.json")),
              (R"({"key": ")" + marker + R"("})").toUtf8());
        Write(root.filePath(QStringLiteral("settings.json")),
              (R"({")" + marker + R"(": {"v": ")" + marker + R"("}})").toUtf8());
        VELORA_FUZZ_CHECK(QFile::link(root.filePath(QStringLiteral("outside.inc")),
                                      File(QStringLiteral("link.inc"))));
        VELORA_FUZZ_CHECK(QFile::link(root.filePath(QStringLiteral("outside.json")),
                                      File(QStringLiteral("link.json"))));
    }
    QString File(const QString& name) const { return QDir(sources).filePath(name); }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        VELORA_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        VELORA_FUZZ_CHECK(file.write(bytes) == bytes.size());
    }
    // The file holds the bytes, or is absent for none.
    void Place(const QString& name, const std::optional<QByteArray>& bytes) const {
        if (bytes)
            Write(File(name), *bytes);
        else
            QFile::remove(File(name));
    }
};

struct Loaded {
    QMap<QString, QString> data;
    VLJSONValue settings;
    VLJSONValue userSettings;
    bool failed = false;

    bool operator==(const Loaded&) const = default;
};

Loaded Load(const Folder& folder, bool nameOnly) {
    VLWebSourceCustom source(folder.sources);
    Loaded loaded;
    try {
        source.load(folder.File(QStringLiteral("main.src")), nameOnly);
    } catch (const VLTextFileError&) {
        loaded.failed = true;
    } catch (const VLTagSourceError&) {
        loaded.failed = true;
    } catch (const std::exception& error) {
        velora_fuzz::CheckFailed(error.what(), __FILE__, __LINE__);
    }
    loaded.data = source.data();
    loaded.settings = source.settings();
    loaded.userSettings = source.userSettings();

    for (auto it = loaded.data.cbegin(); it != loaded.data.cend(); ++it) {
        VELORA_FUZZ_CHECK(vlunicode::lowercased(it.key()) == it.key());
        VELORA_FUZZ_CHECK(!it.value().contains(folder.marker));
    }
    VELORA_FUZZ_CHECK(!loaded.settings.prettyText().contains(folder.marker));
    VELORA_FUZZ_CHECK(!loaded.userSettings.prettyText().contains(folder.marker));

    if (!nameOnly && !loaded.failed) {
        VELORA_FUZZ_CHECK(!source.indexUrl().contains(QLatin1String("http://")));
        VELORA_FUZZ_CHECK(!source.albumUrl().contains(QLatin1String("http://")));
        for (const QString& column : source.indexFormat()) {
            VELORA_FUZZ_CHECK(!column.isEmpty() && !column.startsWith(u'%') &&
                              !column.endsWith(u'%'));
            VELORA_FUZZ_CHECK(!column.startsWith(u'_') || column == u"_coverurl");
        }
        const std::vector<VLWebSourceSearchField> fields = source.searchFields();
        VELORA_FUZZ_CHECK(fields.empty() == source.data().value(QStringLiteral("searchby")).isEmpty());
        for (const VLWebSourceSearchField& field : fields)
            VELORA_FUZZ_CHECK(field.value.isEmpty());
        // Three pieces at the line breaks: at most a row each (none when the format makes no
        // pattern), and none without a format.
        const QList<VLTagSourceRecord> rows =
            source.parseIndexOutput(QStringLiteral("1|A|c1\r\nx"));
        VELORA_FUZZ_CHECK(rows.size() <= 3);
        if (!source.data().contains(QStringLiteral("indexformat")))
            VELORA_FUZZ_CHECK(rows.isEmpty());
        for (const VLTagSourceRecord& row : rows)
            for (auto it = row.cbegin(); it != row.cend(); ++it)
                VELORA_FUZZ_CHECK(!it.key().isEmpty());
    }
    return loaded;
}

void CheckSourceFile(const std::vector<QByteArray>& parts) {
    static const Folder folder;
    const auto part = [&](std::size_t i) -> std::optional<QByteArray> {
        return i < parts.size() ? std::optional<QByteArray>(parts[i]) : std::nullopt;
    };
    // Anew before each load: reading the user settings makes "settings.json" when missing.
    const auto place = [&] {
        folder.Place(QStringLiteral("main.src"), part(0));
        folder.Place(QStringLiteral("lib.inc"), part(1));
        folder.Place(QStringLiteral("doc.json"), part(2));
        folder.Place(QStringLiteral("settings.json"), part(3));
    };
    place();
    const Loaded full = Load(folder, false);
    place();
    Load(folder, true);
    place();
    VELORA_FUZZ_CHECK(Load(folder, false) == full);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    // Four parts at most: the last keeps any further NUL.
    std::vector<QByteArray> parts;
    qsizetype start = 0;
    for (qsizetype nul; parts.size() < 3 && (nul = all.indexOf('\0', start)) >= 0; start = nul + 1)
        parts.push_back(all.mid(start, nul - start));
    parts.push_back(all.mid(start));
    CheckBuiltInSources(parts[0]);
    CheckSourceFile(parts);
    return 0;
}
