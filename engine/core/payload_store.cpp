#include "core/payload_store.h"

#include "core/exceptions.h"
#include "core/md5.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace meta_data {

namespace {

using ContentIndex = SMetaDataInMemoryStore::ContentIndex;

// The key of a payload: its own MD5 text, or the digest of its bytes when it has none.
template <typename Payload>
std::string payload_key(const Payload& data) {
    const char* md5 = data.GetMD5();
    if (md5 && *md5)
        return md5;
    return PayloadMD5(data.GetData(), data.GetData() ? data.GetSize() : 0);
}

// The key of a payload the store is about to pool. Bytes that a reader only lent are copied into
// payload memory and digested in the same pass, while they are in the cache.
template <typename Payload>
std::string new_payload_key(Payload& data) {
    if constexpr (std::is_same_v<Payload, IMetaDataCoverData>) {
        auto* lent = dynamic_cast<SMetaDataCoverData*>(&data);
        if (lent != nullptr && lent->IsBorrowed() && !(data.GetMD5() && *data.GetMD5()))
            return lent->KeepBorrowedBytes();
    }
    return payload_key(data);
}

// A quick fingerprint of bytes, far cheaper than MD5: the count, and for more than a kilobyte
// the first and last 64 bytes and 64 words spread over the rest. Equal fingerprints are
// confirmed byte for byte, so it only has to tell most different payloads apart; hashing every
// byte of a picture cost as much as the comparison it spares.
std::uint64_t content_fingerprint(const std::uint8_t* bytes, std::uint64_t size) {
    constexpr std::uint64_t kSizeMix = 0x9E3779B97F4A7C15ull;
    constexpr std::size_t kEdge = 64;
    constexpr std::size_t kWords = 64;
    if (bytes == nullptr)
        size = 0;
    if (size <= 1024) {
        const std::string_view view(reinterpret_cast<const char*>(bytes), size);
        return std::hash<std::string_view>{}(view) ^ (size * kSizeMix);
    }
    char sample[2 * kEdge + kWords * 8];
    std::memcpy(sample, bytes, kEdge);
    std::memcpy(sample + kEdge, bytes + size - kEdge, kEdge);
    const std::uint64_t step = (size - 8) / kWords;
    for (std::size_t i = 0; i < kWords; ++i)
        std::memcpy(sample + 2 * kEdge + i * 8, bytes + i * step, 8);
    return std::hash<std::string_view>{}(std::string_view(sample, sizeof sample)) ^
           (size * kSizeMix);
}

// The pooled payloads whose fingerprint and size match, with their keys: the candidates for a
// payload without MD5 text that may hold bytes pooled earlier. Taken under the store's lock.
template <typename Payload, typename Map>
std::vector<std::pair<std::string, typename Map::mapped_type>> same_sized_candidates(
    const Map& pool, const ContentIndex& index, const Payload& data, std::uint64_t fingerprint) {
    std::vector<std::pair<std::string, typename Map::mapped_type>> candidates;
    const auto [first, last] = index.equal_range(fingerprint);
    for (auto candidate = first; candidate != last; ++candidate) {
        const auto pooled = pool.find(candidate->second);
        if (pooled != pool.end() && pooled->second->GetData() &&
            pooled->second->GetSize() == data.GetSize())
            candidates.emplace_back(candidate->second, pooled->second);
    }
    return candidates;
}

// The key of the first candidate holding the same bytes, confirmed byte for byte outside the
// lock (pooled bytes never change); empty when there is none.
template <typename Payload, typename Candidates>
std::string key_of_same_bytes(const Candidates& candidates, const Payload& data) {
    for (const auto& [key, pooled] : candidates) {
        if (std::memcmp(pooled->GetData(), data.GetData(), data.GetSize()) == 0)
            return key;
    }
    return {};
}

bool index_holds(const ContentIndex& index, std::uint64_t fingerprint, const std::string& key) {
    const auto [first, last] = index.equal_range(fingerprint);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == key)
            return true;
    }
    return false;
}

// Pools the payload under its key and answers the keyed payload without bytes. A folder's
// tracks mostly embed the same picture: a payload without MD5 text whose bytes are already
// pooled reuses that key instead of digesting the bytes again. The digest of new bytes runs
// outside the lock, so that threads reading different files hash their pictures side by side.
template <typename Payload, typename Pooled, typename Map>
std::shared_ptr<Payload> retain(std::mutex& lock, Map& pool, ContentIndex& index,
                                const std::shared_ptr<Payload>& data) {
    const char* md5 = data->GetMD5();
    const bool needs_digest = !(md5 && *md5) && data->GetData();
    std::uint64_t fingerprint = 0;
    std::string key;
    if (needs_digest) {
        fingerprint = content_fingerprint(data->GetData(), data->GetSize());
        std::unique_lock guard(lock);
        const auto candidates = same_sized_candidates(pool, index, *data, fingerprint);
        guard.unlock();
        key = key_of_same_bytes(candidates, *data);
    }
    if (key.empty())
        key = new_payload_key(*data);

    std::lock_guard guard(lock);
    if (needs_digest && !index_holds(index, fingerprint, key))
        index.emplace(fingerprint, key);
    auto found = pool.find(key);
    if (found != pool.end())
        return std::make_shared<Pooled>(key.c_str(), found->second->GetSize());
    auto answer = std::make_shared<Pooled>(key.c_str(), data->GetSize());
    pool.emplace(std::move(key), data);
    return answer;
}

template <typename Map>
auto lookup(std::mutex& lock, const Map& pool, const char* md5) -> typename Map::mapped_type {
    std::lock_guard guard(lock);
    auto found = pool.find(std::string_view(md5 ? md5 : ""));
    return found == pool.end() ? nullptr : found->second;
}

}  // namespace

std::string PayloadMD5(const std::uint8_t* bytes, std::uint64_t size) {
    md5_context ctx;
    md5_init(ctx);
    if (bytes && size > 0)
        md5_update(ctx, bytes, static_cast<size_t>(size));
    char hex[33];
    md5_hex(ctx, hex);
    return hex;
}

// ---- In-memory store ----

std::shared_ptr<IMetaDataBinaryData> SMetaDataInMemoryStore::GetBinaryData(const char* md5) const {
    return lookup(lock_, binaries_, md5);
}

std::shared_ptr<IMetaDataBinaryData> SMetaDataInMemoryStore::RetainBinary(
    const std::shared_ptr<IMetaDataBinaryData>& data) {
    return retain<IMetaDataBinaryData, SMetaDataBinaryData>(lock_, binaries_, binary_index_, data);
}

void SMetaDataInMemoryStore::RemoveAllBinaries() {
    std::lock_guard guard(lock_);
    binaries_.clear();
    binary_index_.clear();
}

void SMetaDataInMemoryStore::RemoveAllCovers() {
    std::lock_guard guard(lock_);
    covers_.clear();
    cover_index_.clear();
}

std::size_t SMetaDataInMemoryStore::CoverCount() const {
    std::lock_guard guard(lock_);
    return covers_.size();
}

std::size_t SMetaDataInMemoryStore::BinaryCount() const {
    std::lock_guard guard(lock_);
    return binaries_.size();
}

void SMetaDataInMemoryStore::RemoveAll() {
    RemoveAllCovers();
    RemoveAllBinaries();
}

std::shared_ptr<IMetaDataCoverData> SMetaDataInMemoryStore::GetCoverData(const char* md5) const {
    return lookup(lock_, covers_, md5);
}

std::shared_ptr<IMetaDataCoverData> SMetaDataInMemoryStore::RetainCover(
    const std::shared_ptr<IMetaDataCoverData>& data) {
    return retain<IMetaDataCoverData, SMetaDataCoverData>(lock_, covers_, cover_index_, data);
}

// ---- Dummy store ----

std::shared_ptr<IMetaDataBinaryData> SMetaDataStoreDummy::GetBinaryData(const char*) const {
    throw pfc::exception_not_implemented();
}

std::shared_ptr<IMetaDataBinaryData> SMetaDataStoreDummy::RetainBinary(
    const std::shared_ptr<IMetaDataBinaryData>&) {
    throw pfc::exception_not_implemented();
}

void SMetaDataStoreDummy::RemoveAllBinaries() {
    throw pfc::exception_not_implemented();
}

void SMetaDataStoreDummy::RemoveAll() {
    throw pfc::exception_not_implemented();
}

std::shared_ptr<IMetaDataCoverData> SMetaDataStoreDummy::GetCoverData(const char*) const {
    throw pfc::exception_not_implemented();
}

std::shared_ptr<IMetaDataCoverData> SMetaDataStoreDummy::RetainCover(
    const std::shared_ptr<IMetaDataCoverData>&) {
    throw pfc::exception_not_implemented();
}

void SMetaDataStoreDummy::RemoveAllCovers() {
    throw pfc::exception_not_implemented();
}

}  // namespace meta_data
