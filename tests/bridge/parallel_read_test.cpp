// Reads through the facade from several threads at once, sharing one payload store, while
// another thread changes the field mappings and the ID3v2 version: every record must equal the
// one a read on its own gives.
#include "bridge/audio_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/field_mapping.h"
#include "core/metadata.h"
#include "core/payload_store.h"

namespace {

// Every field, value, stream-information entry and cover of a record, as one text.
std::string describe(const meta_data::IMetaData_v2& record) {
    std::string text;
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        text += record.MetaEnumName(i);
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j)
            text += std::string("=") + record.MetaEnumValue(i, j);
        text += '\n';
    }
    for (std::size_t i = 0; i < record.InfoGetCount(); ++i)
        text += std::string(record.InfoEnumName(i)) + ":" + record.InfoEnumValue(i) + '\n';
    for (std::size_t i = 0; i < record.CoverGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        record.CoverGet(i, cover);
        text +=
            std::string("cover ") + cover->GetMD5() + " " + std::to_string(cover->GetSize()) + '\n';
    }
    return text;
}

std::vector<std::string> fixture_paths() {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(VELORA_FIXTURES_DIR)) {
        if (entry.is_regular_file())
            paths.push_back(entry.path().string());
    }
    return paths;
}

std::string read_alone(const std::string& path, meta_data::IMetaDataStore& store) {
    meta_data::SMetaData_v2 record;
    velora_io::abort_callback_impl abort;
    const auto result = SAudioFile().ReadData(path.c_str(), 0, record, -1, store, abort);
    return std::to_string(result) + "\n" + describe(record);
}

TEST(ParallelRead, ManyThreadsGiveTheRecordsOfSingleReads) {
    RemoveFieldMappings();
    const std::vector<std::string> paths = fixture_paths();
    ASSERT_GT(paths.size(), 20u);

    meta_data::SMetaDataInMemoryStore expected_store;
    std::vector<std::string> expected;
    for (const auto& path : paths) expected.push_back(read_alone(path, expected_store));

    meta_data::SMetaDataInMemoryStore shared_store;
    constexpr int kThreads = 6;
    constexpr int kRounds = 4;
    std::atomic<bool> reading{true};
    // Rules of a kind no handler uses and the version (read by writers only) leave every
    // record as it was; changing them while threads read must not disturb the reads.
    std::thread changer([&] {
        const VLTagID3v2Type version = GetID3v2Type();
        for (int i = 0; reading.load(); ++i) {
            ReplaceFieldMappings({std::make_shared<SFieldMapping>(
                SFieldMapping{"NoSuchKind", "TITLE", "NAME" + std::to_string(i % 3)})});
            SetID3v2Type(i % 2 ? 1 : 3);
            std::this_thread::yield();
        }
        SetID3v2Type(version);
    });
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Each thread starts at a different file, so that reads of one file overlap.
                for (std::size_t k = 0; k < paths.size(); ++k) {
                    const std::size_t i = (k + t * 7 + round) % paths.size();
                    seen[t].push_back(paths[i] + "\n" + read_alone(paths[i], shared_store));
                }
            }
        });
    }
    for (auto& reader : readers) reader.join();
    reading = false;
    changer.join();
    RemoveFieldMappings();

    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t n = 0; n < seen[t].size(); ++n) {
            const std::size_t i = (n % paths.size() + t * 7 + n / paths.size()) % paths.size();
            EXPECT_EQ(seen[t][n], paths[i] + "\n" + expected[i]) << "thread " << t;
        }
    }
    EXPECT_EQ(shared_store.CoverCount(), expected_store.CoverCount());
    EXPECT_EQ(shared_store.BinaryCount(), expected_store.BinaryCount());
}

TEST(ParallelRead, StoreKeysEqualPicturesOnceWhenThreadsPoolThemTogether) {
    meta_data::SMetaDataInMemoryStore store;
    std::vector<std::uint8_t> picture(200000);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
    const std::string expected = meta_data::PayloadMD5(picture.data(), picture.size());

    std::vector<std::string> keys(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < keys.size(); ++t) {
        threads.emplace_back([&, t] {
            auto data = std::make_shared<meta_data::SMetaDataCoverData>();
            data->SetData(picture.data(), picture.size());
            keys[t] = store.RetainCover(data)->GetMD5();
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& key : keys) EXPECT_EQ(key, expected);
    EXPECT_EQ(store.CoverCount(), 1u);
}

}  // namespace
