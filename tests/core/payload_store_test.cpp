/*
 * Exercises SMetaDataInMemoryStore, which pools cover and binary payloads under an MD5 key.
 * RetainCover and RetainBinary keep the caller's payload object, computing the key from the bytes
 * when none is given, and answer with a separate object carrying the key and size but no bytes;
 * GetCoverData and GetBinaryData return the pooled object by exact key. The first payload under a
 * key stays, covers and binaries are pooled apart, and SMetaDataStoreDummy refuses every call with
 * one message.
 */
#include "core/payload_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using meta_data::SMetaDataBinaryData;
using meta_data::SMetaDataCoverData;
using meta_data::SMetaDataInMemoryStore;

// Builds a cover payload from the bytes; a non-default md5 argument is taken as its key as given,
// as KeysCompareByteForByte shows.
std::shared_ptr<SMetaDataCoverData> cover_payload(const std::string& bytes, const char* md5 = "") {
    auto data = std::make_shared<SMetaDataCoverData>();
    data->SetData(bytes.data(), bytes.size());
    data->SetMD5(md5);
    return data;
}

TEST(PayloadStore, RetainDigestsPayloadsWithoutMd5) {
    SMetaDataInMemoryStore store;
    auto data = cover_payload("abc");
    auto answer = store.RetainCover(data);
    // The store computed the MD5 of "abc" as the key.
    EXPECT_STREQ(answer->GetMD5(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(answer->GetSize(), 3u);
    // The answer holds key and size only; it is a new object, and the caller's payload keeps its
    // own digest unset.
    EXPECT_EQ(answer->GetData(), nullptr);
    EXPECT_NE(answer, data);
    EXPECT_STREQ(data->GetMD5(), "");
    // The lookup returns the caller's very object, not a copy.
    EXPECT_EQ(store.GetCoverData("900150983cd24fb0d6963f7d28e17f72"), data);
}

TEST(PayloadStore, TheFirstPayloadUnderAKeyWins) {
    SMetaDataInMemoryStore store;
    auto first = cover_payload("abc");
    store.RetainCover(first);
    auto second = cover_payload("different bytes", "900150983cd24fb0d6963f7d28e17f72");
    // A second payload claiming the same key is not pooled: the answer reports the first payload's
    // size, 3, and the first stays under the key.
    auto answer = store.RetainCover(second);
    EXPECT_EQ(answer->GetSize(), 3u);
    EXPECT_EQ(store.GetCoverData("900150983cd24fb0d6963f7d28e17f72"), first);
    EXPECT_EQ(store.CoverCount(), 1u);
}

TEST(PayloadStore, KeysCompareByteForByte) {
    SMetaDataInMemoryStore store;
    store.RetainCover(cover_payload("abc"));
    // Keys compare as exact text, so upper-case hex misses; a null key returns null too.
    EXPECT_EQ(store.GetCoverData("900150983CD24FB0D6963F7D28E17F72"), nullptr);
    EXPECT_EQ(store.GetCoverData("unknown"), nullptr);
    EXPECT_EQ(store.GetCoverData(nullptr), nullptr);
    auto named = cover_payload("xyz", "unknown");  // the given text is trusted
    store.RetainCover(named);
    EXPECT_EQ(store.GetCoverData("unknown"), named);
}

TEST(PayloadStore, CoversAndBinariesArePooledApartAndRemovedTogether) {
    SMetaDataInMemoryStore store;
    store.RetainCover(cover_payload("abc"));
    auto binary = std::make_shared<SMetaDataBinaryData>();
    binary->SetData("abc", 3);
    auto answer = store.RetainBinary(binary);
    EXPECT_STREQ(answer->GetMD5(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(store.GetBinaryData(answer->GetMD5()), binary);
    // Identical bytes give the binary the same key, yet the cover pool still returns its own
    // payload; both are cast to void* because the two pointers have different types.
    EXPECT_NE(static_cast<const void*>(store.GetCoverData(answer->GetMD5()).get()),
              static_cast<const void*>(binary.get()));

    // RemoveAll clears both pools at once.
    store.RemoveAll();
    EXPECT_EQ(store.GetCoverData(answer->GetMD5()), nullptr);
    EXPECT_EQ(store.GetBinaryData(answer->GetMD5()), nullptr);
    EXPECT_EQ(store.CoverCount() + store.BinaryCount(), 0u);
}

// Payloads already pooled are recognised by their bytes; the answer is the same as a digest.
TEST(PayloadStore, SameBytesAgainGetTheSameKeyAndDifferentBytesTheirOwn) {
    SMetaDataInMemoryStore store;
    auto first = cover_payload("abc");
    store.RetainCover(first);
    // A fresh object with the same bytes gets the existing key and is not pooled; the first object
    // stays.
    auto again = store.RetainCover(cover_payload("abc"));
    EXPECT_STREQ(again->GetMD5(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(store.GetCoverData("900150983cd24fb0d6963f7d28e17f72"), first);
    auto other = store.RetainCover(cover_payload("abd"));
    EXPECT_STREQ(other->GetMD5(), "4911e516e5aa21d327512e0c8b197616");
    EXPECT_EQ(store.CoverCount(), 2u);

    // After the covers are cleared, the same bytes pool the new object.
    store.RemoveAllCovers();
    auto fresh = cover_payload("abc");
    EXPECT_STREQ(store.RetainCover(fresh)->GetMD5(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(store.GetCoverData("900150983cd24fb0d6963f7d28e17f72"), fresh);
}

// Large payloads are fingerprinted from samples: bytes that differ only between the samples
// still get keys of their own.
TEST(PayloadStore, LargePayloadsDifferingAnywhereGetTheirOwnKeys) {
    SMetaDataInMemoryStore store;
    const std::string base(100000, 'x');
    std::vector<std::string> keys;
    // Payloads of 100000 bytes: one unchanged and three each with one byte changed near the start,
    // the middle and the end.
    for (std::size_t changed :
         {std::string::npos, std::size_t{1000}, std::size_t{50001}, std::size_t{99990}}) {
        std::string bytes = base;
        if (changed != std::string::npos)
            bytes[changed] = 'y';
        const auto pooled = store.RetainCover(cover_payload(bytes));
        // The store's key must equal PayloadMD5 of the same bytes.
        EXPECT_EQ(pooled->GetMD5(),
                  meta_data::PayloadMD5(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                        bytes.size()));
        keys.emplace_back(pooled->GetMD5());
        // The same bytes again find their key.
        EXPECT_EQ(store.RetainCover(cover_payload(bytes))->GetMD5(), keys.back());
    }
    // Four distinct payloads, each retained twice, give four entries.
    EXPECT_EQ(store.CoverCount(), 4u);
}

TEST(PayloadStore, EmptyPayloadDigestsToTheEmptyMd5) {
    SMetaDataInMemoryStore store;
    // A payload with no bytes still gets a key, the digest of empty input.
    auto answer = store.RetainCover(std::make_shared<SMetaDataCoverData>());
    EXPECT_STREQ(answer->GetMD5(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(answer->GetSize(), 0u);
}

TEST(PayloadStore, DummyRefusesEveryRequest) {
    meta_data::SMetaDataStoreDummy dummy;
    // Runs one call and expects a std::exception with exactly this message; returning normally is
    // reported as a failure.
    auto expect_refusal = [](auto operation) {
        try {
            operation();
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Feature not implemented");
        }
    };
    expect_refusal([&] { dummy.GetCoverData("x"); });
    expect_refusal([&] { dummy.RetainCover(cover_payload("abc")); });
    expect_refusal([&] { dummy.RemoveAllCovers(); });
    expect_refusal([&] { dummy.GetBinaryData("x"); });
    expect_refusal([&] { dummy.RetainBinary(std::make_shared<SMetaDataBinaryData>()); });
    expect_refusal([&] { dummy.RemoveAllBinaries(); });
    expect_refusal([&] { dummy.RemoveAll(); });
}

}  // namespace
