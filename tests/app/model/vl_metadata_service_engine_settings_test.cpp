// The engine's ID3v2 version and field mappings as the model hands them over: at once while no
// operation runs, after the operation that holds the write lock otherwise. On fixture copies.
#include <QFile>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/model/model_test_support.h"
#include "core/field_mapping.h"
#include "handler/audio_file_handler.h"
#include "settings/preferences_keys.h"

using vlmodeltest::ModelTest;

namespace {

using Rule = std::tuple<std::string, std::string, std::string>;

std::vector<Rule> engineRules() {
    std::vector<Rule> rules;
    for (const auto& rule : FieldMappings())
        rules.emplace_back(rule->tag_kind, rule->source, rule->target);
    return rules;
}

const std::vector<Rule> defaultRules{{"VorbisComment", "DATE", "YEAR"},
                                     {"VorbisComment", "ORGANIZATION", "PUBLISHER"},
                                     {"VorbisComment", "TRACKNUMBER", "TRACK"}};

// The major version of the ID3v2 tag at the start of the file (0 when none) and the encoding
// bytes of its text frames.
struct Id3v2Summary {
    int major = 0;
    std::set<int> textEncodings;
};

std::uint32_t bigEndian(const QByteArray& data, qsizetype at, bool syncsafe) {
    std::uint32_t value = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        const auto byte = std::uint8_t(data[at + i]);
        value = syncsafe ? (value << 7) | (byte & 0x7f) : (value << 8) | byte;
    }
    return value;
}

Id3v2Summary id3v2Summary(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    if (data.size() < 10 || !data.startsWith("ID3"))
        return {};
    Id3v2Summary summary;
    summary.major = data[3];
    const qsizetype end = std::min<qsizetype>(data.size(), 10 + bigEndian(data, 6, true));
    for (qsizetype at = 10; at + 11 <= end && data[at] != 0;) {
        const std::uint32_t size = bigEndian(data, at + 4, summary.major == 4);
        if (data[at] == 'T' && size > 0)
            summary.textEncodings.insert(data[at + 10]);
        at += 10 + qsizetype(size);
    }
    return summary;
}

// Whether the tag's version and its frames' encodings belong to one setting: ID3v2.4 with UTF-8
// frames, or ID3v2.3 with frames in one encoding that is not UTF-8.
bool versionAndEncodingsAgree(const Id3v2Summary& tag) {
    if (tag.major == 4)
        return tag.textEncodings == std::set<int>{3};
    return tag.major == 3 && tag.textEncodings.size() == 1 && !tag.textEncodings.contains(3);
}

CVLMetaData taggedRecord() {
    CVLMetaData meta;
    vlbridge::metaSet(meta, "TITLE", QStringLiteral("Ærø Café"));
    vlbridge::metaSet(meta, "ARTIST", QStringLiteral("Björk"));
    vlbridge::metaSet(meta, "ALBUM", QStringLiteral("Album"));
    return meta;
}

// A progress whose first cancel question blocks until released, so that a load holding the
// write lock stands still before it reads any file.
class BlockingProgress : public VLProgress {
public:
    BlockingProgress() : released_(release_.get_future().share()) {}
    bool isCancelled() const override {
        if (!askedOnce_.exchange(true)) {
            entered_.set_value();
            released_.wait();
        }
        return false;
    }
    bool waitUntilBlocked() {
        return enteredFuture_.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    void release() { release_.set_value(); }

private:
    mutable std::atomic<bool> askedOnce_{false};
    mutable std::promise<void> entered_;
    std::future<void> enteredFuture_ = entered_.get_future();
    std::promise<void> release_;
    std::shared_future<void> released_;
};

class EngineSettingsTest : public ModelTest {
protected:
    void TearDown() override {
        SetID3v2Type(1);
        RemoveFieldMappings();
    }

    void setMappingsEnabled(bool enabled) {
        preferences().setValue(vlprefkey::fieldMappingsEnabled, enabled);
    }
};

}  // namespace

TEST_F(EngineSettingsTest, StartUpHandsTheStoredSettingsOver) {
    EXPECT_EQ(GetID3v2Type(), 1);
    EXPECT_EQ(engineRules(), defaultRules);
}

TEST_F(EngineSettingsTest, MappingsOffShowTheFileNamesAndOnAgainTheDefaults) {
    const QString flac = copy("flac-tagged.flac");
    setMappingsEnabled(false);
    service().setEngineSettings(1, preferences().fieldMappings());
    EXPECT_TRUE(engineRules().empty());
    service().loadFiles({flac}, nullptr, true);
    EXPECT_EQ(visibleValues("DATE"), QStringList{"2021"});
    EXPECT_EQ(visibleValues("YEAR"), QStringList{""});

    // Nothing stored under "FieldMappings": switching on registers exactly the defaults.
    setMappingsEnabled(true);
    service().setEngineSettings(1, preferences().fieldMappings());
    EXPECT_EQ(engineRules(), defaultRules);
    service().reloadFiles({flac}, nullptr);
    EXPECT_EQ(visibleValues("YEAR"), QStringList{"2021"});
    EXPECT_EQ(visibleValues("DATE"), QStringList{""});
}

TEST_F(EngineSettingsTest, VersionDecidesTheWrittenTag) {
    const struct {
        qint64 type;
        int major;
        int encoding;
    } cases[] = {{3, 4, 3}, {1, 3, 1}, {0, 3, 0}};
    for (const auto& c : cases) {
        const QString mp3 = copy("mp3-notag.mp3", QStringLiteral("v%1.mp3").arg(c.type));
        service().setEngineSettings(c.type, {});
        EXPECT_EQ(GetID3v2Type(), c.type);
        service().writeTags(mp3, 0, taggedRecord());
        const Id3v2Summary tag = id3v2Summary(mp3);
        EXPECT_EQ(tag.major, c.major) << c.type;
        EXPECT_EQ(tag.textEncodings, std::set<int>{c.encoding}) << c.type;
    }
}

TEST_F(EngineSettingsTest, SettingsWaitForTheLoadThatHoldsTheLockThenTheLatestGoOverOnce) {
    const QStringList paths{copy("flac-tagged.flac", "a.flac"), copy("flac-tagged.flac", "b.flac")};
    service().setLoadThreadCount(1);
    BlockingProgress progress;
    auto load =
        std::async(std::launch::async, [&] { service().loadFiles(paths, &progress, true); });
    ASSERT_TRUE(progress.waitUntilBlocked());

    service().setEngineSettings(3, {});
    service().setEngineSettings(0, {{VLFieldMappingType::apev2, "X", "Y"}});
    EXPECT_EQ(GetID3v2Type(), 1);
    EXPECT_EQ(engineRules(), defaultRules);

    progress.release();
    load.get();
    // The load ended with the rules it began with.
    EXPECT_EQ(visibleValues("YEAR"), (QStringList{"2021", "2021"}));
    EXPECT_EQ(visibleValues("DATE"), (QStringList{"", ""}));
    EXPECT_EQ(GetID3v2Type(), 0);
    EXPECT_EQ(engineRules(), (std::vector<Rule>{{"APEv2", "X", "Y"}}));

    // Handed over once: the next operation under the lock hands nothing again.
    SetID3v2Type(1);
    service().sort(QStringLiteral("%title%"), true);
    EXPECT_EQ(GetID3v2Type(), 1);
}

// Loads and writes run on another thread while the main thread switches both settings: no load
// mixes the rules of two lists, no written tag mixes two versions.
TEST_F(EngineSettingsTest, SwitchingDuringLoadsAndWritesNeverMixesSettings) {
    QStringList flacs;
    QStringList mp3s;
    for (int i = 0; i < 12; ++i) {
        flacs.append(copy("flac-tagged.flac", QStringLiteral("f%1.flac").arg(i)));
        mp3s.append(copy("mp3-notag.mp3", QStringLiteral("m%1.mp3").arg(i)));
    }
    service().setLoadThreadCount(4);
    service().loadFiles(flacs, nullptr, true);

    std::atomic<bool> done{false};
    std::vector<std::string> faults;
    std::thread worker([&] {
        for (int round = 0; round < 15; ++round) {
            service().reloadFiles(flacs, nullptr);
            const QStringList years = visibleValues("YEAR");
            const QStringList dates = visibleValues("DATE");
            const bool allYear =
                years.count("2021") == flacs.size() && dates.count("") == flacs.size();
            const bool allDate =
                dates.count("2021") == flacs.size() && years.count("") == flacs.size();
            if (!allYear && !allDate)
                faults.push_back("load " + std::to_string(round) + " mixed DATE and YEAR");
            for (const QString& mp3 : mp3s) {
                service().writeTags(mp3, 0, taggedRecord());
                if (!versionAndEncodingsAgree(id3v2Summary(mp3)))
                    faults.push_back("tag of " + mp3.toStdString() + " mixes two settings");
            }
        }
        done = true;
    });
    const VLFieldMappingList defaults = defaultFieldMappings();
    std::int64_t switches = 0;
    while (!done) {
        const qint64 type = std::array<qint64, 3>{3, 1, 0}[std::size_t(switches % 3)];
        service().setEngineSettings(type, switches % 2 ? defaults : VLFieldMappingList());
        ++switches;
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(faults.empty()) << (faults.empty() ? std::string() : faults.front());
    EXPECT_GT(switches, 15);
    vlmodeltest::expectInvariants(service());
}
