#include "core/payload_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/md5.h"
#include "core/metadata.h"
#include "core/payload_store.h"

namespace {

using meta_data::payload_bytes;

std::string md5_of(const std::vector<std::uint8_t>& bytes) {
    md5_context ctx;
    md5_init(ctx);
    md5_update(ctx, bytes.data(), bytes.size());
    char hex[33];
    md5_hex(ctx, hex);
    return hex;
}

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

TEST(PayloadMemory, CopyAndDigestCopiesAndDigestsEverySize) {
    const std::size_t minimum = meta_data::payload_memory_testing::RegionRunMinimum();
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{16383}, std::size_t{16385}, minimum - 1,
          minimum, 3 * minimum + 5, std::size_t{9} * 1024 * 1024}) {
        const std::vector<std::uint8_t> bytes = pattern(size, static_cast<std::uint8_t>(size));
        char md5[33];
        const payload_bytes copy = meta_data::CopyAndDigest(bytes.data(), bytes.size(), md5);
        ASSERT_EQ(copy.size(), size);
        EXPECT_TRUE(size == 0 || std::memcmp(copy.data(), bytes.data(), size) == 0) << size;
        EXPECT_EQ(md5, md5_of(bytes)) << size;
    }
}

// Runs from regions keep their bytes while others come and go around them; emptied regions are
// kept for the next runs (up to 256 MiB) rather than mapped anew.
TEST(PayloadMemory, RunsKeepTheirBytesAndEmptiedRegionsAreKept) {
    {
        std::vector<payload_bytes> kept;
        std::vector<std::vector<std::uint8_t>> expected;
        for (int i = 0; i < 300; ++i) {
            const std::size_t size = 200 * 1024 + static_cast<std::size_t>(i) * 1000;
            payload_bytes run(size);
            std::vector<std::uint8_t> bytes = pattern(size, static_cast<std::uint8_t>(i));
            std::memcpy(run.data(), bytes.data(), size);
            if (i % 3 == 0) {
                kept.push_back(std::move(run));
                expected.push_back(std::move(bytes));
            }  // the others are freed at once, the last run taken given back
        }
        for (std::size_t i = 0; i < kept.size(); ++i) {
            ASSERT_EQ(kept[i].size(), expected[i].size());
            EXPECT_EQ(std::memcmp(kept[i].data(), expected[i].data(), expected[i].size()), 0) << i;
        }
        // Moving a run keeps its bytes where they are.
        payload_bytes moved = std::move(kept.front());
        EXPECT_TRUE(kept.front().empty());
        EXPECT_EQ(std::memcmp(moved.data(), expected.front().data(), moved.size()), 0);
    }
    const std::size_t kept = meta_data::payload_memory_testing::MappedRegionCount();
    EXPECT_LE(kept, 9u);
    {
        // The same amount again finds the kept regions.
        std::vector<payload_bytes> again;
        for (int i = 0; i < 100; ++i) again.emplace_back(300 * 1024);
        EXPECT_EQ(meta_data::payload_memory_testing::MappedRegionCount(), kept);
    }
}

TEST(PayloadMemory, ThreadsTakeAndFreeRunsAtOnce) {
    auto work = [](int seed) {
        std::vector<payload_bytes> runs;
        for (int i = 0; i < 200; ++i) {
            const std::size_t size =
                64 * 1024 + static_cast<std::size_t>((seed * 31 + i) % 50) * 4096;
            payload_bytes run(size);
            std::memset(run.data(), seed, size);
            runs.push_back(std::move(run));
            if (i % 4 == 1)
                runs.erase(runs.begin());
        }
        for (const payload_bytes& run : runs) {
            for (std::size_t at = 0; at < run.size(); at += 4093)
                ASSERT_EQ(run.data()[at], static_cast<std::uint8_t>(seed));
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t) threads.emplace_back(work, t);
    for (std::thread& thread : threads) thread.join();
}

// A picture a reader lends is pooled with its own copy of the bytes (the reader's buffer may be
// reused at once), under the MD5 of the bytes; bytes the store holds already are not copied.
TEST(ReadCover, LentBytesArePooledAsACopyUnderTheirDigest) {
    meta_data::SMetaDataInMemoryStore store;
    std::vector<std::uint8_t> buffer = pattern(300 * 1024, 5);
    const std::string md5 = md5_of(buffer);

    meta_data::SMetaData_v2 first;
    meta_data::AddReadCover(first, std::make_shared<meta_data::SMetaDataCover_v2>(), buffer.data(),
                            buffer.size(), store);
    const std::vector<std::uint8_t> original = buffer;
    std::memset(buffer.data(), 0, buffer.size());  // the reader's next file

    std::shared_ptr<meta_data::IMetaDataCover> cover;
    first.CoverGet(0, cover);
    EXPECT_EQ(cover->GetMD5(), md5);
    EXPECT_EQ(cover->GetSize(), original.size());
    const auto pooled = store.GetCoverData(md5.c_str());
    ASSERT_NE(pooled, nullptr);
    ASSERT_EQ(pooled->GetSize(), original.size());
    EXPECT_EQ(std::memcmp(pooled->GetData(), original.data(), original.size()), 0);

    // The same bytes again (another track of the album): the pooled payload stays the one.
    meta_data::SMetaData_v2 second;
    meta_data::AddReadCover(second, std::make_shared<meta_data::SMetaDataCover_v2>(),
                            original.data(), original.size(), store);
    second.CoverGet(0, cover);
    EXPECT_EQ(cover->GetMD5(), md5);
    EXPECT_EQ(store.GetCoverData(md5.c_str()), pooled);
    EXPECT_EQ(store.CoverCount(), 1u);
}

// A store of another kind keeps the payload object itself: it gets its own copy of the bytes
// when the reader's part ends.
class keeping_store final : public meta_data::IMetaDataCoverStore {
public:
    std::shared_ptr<meta_data::IMetaDataCoverData> GetCoverData(const char*) const override {
        return kept;
    }
    std::shared_ptr<meta_data::IMetaDataCoverData> RetainCover(
        const std::shared_ptr<meta_data::IMetaDataCoverData>& data) override {
        kept = data;
        return std::make_shared<meta_data::SMetaDataCoverData>("key", data->GetSize());
    }
    void RemoveAllCovers() override { kept.reset(); }
    std::shared_ptr<meta_data::IMetaDataCoverData> kept;
};

TEST(ReadCover, AStoreThatKeepsTheObjectGetsItsOwnBytes) {
    keeping_store store;
    std::vector<std::uint8_t> buffer = pattern(100, 9);
    const std::vector<std::uint8_t> original = buffer;
    meta_data::SMetaData_v2 record;
    meta_data::AddReadCover(record, std::make_shared<meta_data::SMetaDataCover_v2>(), buffer.data(),
                            buffer.size(), store);
    std::memset(buffer.data(), 0, buffer.size());
    ASSERT_NE(store.kept, nullptr);
    ASSERT_EQ(store.kept->GetSize(), original.size());
    EXPECT_EQ(std::memcmp(store.kept->GetData(), original.data(), original.size()), 0);
}

TEST(ReadCover, GetBufferHandsOutThePooledBytes) {
    meta_data::SMetaDataInMemoryStore store;
    const std::vector<std::uint8_t> bytes = pattern(200 * 1024, 3);
    meta_data::SMetaData_v2 record;
    meta_data::AddReadCover(record, std::make_shared<meta_data::SMetaDataCover_v2>(), bytes.data(),
                            bytes.size(), store);
    const auto pooled = store.GetCoverData(md5_of(bytes).c_str());
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled->GetBuffer(), bytes);
    EXPECT_EQ(pooled->GetSize(), bytes.size());
    EXPECT_EQ(std::memcmp(pooled->GetData(), bytes.data(), bytes.size()), 0);
}

}  // namespace
