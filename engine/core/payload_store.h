// The process-wide pool of cover and binary payloads, keyed by the MD5 text of the bytes.
// Records hold descriptions that name a payload by that text; the store keeps each distinct
// payload once. Keys compare byte for byte; nothing is removed except by the remove-all calls.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/metadata_cover.h"

namespace meta_data {

class IMetaDataBinaryStore {
public:
    virtual ~IMetaDataBinaryStore() = default;
    // The pooled payload for an MD5 text, or nullptr.
    virtual std::shared_ptr<IMetaDataBinaryData> GetBinaryData(const char* md5) const = 0;
    // Pools the payload under its MD5 text (computed from the bytes when the payload has none;
    // the first payload pooled under a key wins) and answers a new payload without bytes that
    // holds the key and the pooled payload's size.
    virtual std::shared_ptr<IMetaDataBinaryData> RetainBinary(
        const std::shared_ptr<IMetaDataBinaryData>& data) = 0;
    virtual void RemoveAllBinaries() = 0;
};

class IMetaDataCoverStore {
public:
    virtual ~IMetaDataCoverStore() = default;
    virtual std::shared_ptr<IMetaDataCoverData> GetCoverData(const char* md5) const = 0;
    virtual std::shared_ptr<IMetaDataCoverData> RetainCover(
        const std::shared_ptr<IMetaDataCoverData>& data) = 0;
    virtual void RemoveAllCovers() = 0;
};

class IMetaDataStore : public IMetaDataBinaryStore, public IMetaDataCoverStore {
public:
    // RemoveAllCovers, then RemoveAllBinaries.
    virtual void RemoveAll() = 0;
};

// The store the application uses: two ordered maps, covers and binary payloads apart. Safe for
// use from several threads at once: each call takes the store's lock for its own look-ups.
class SMetaDataInMemoryStore final : public IMetaDataStore {
public:
    std::shared_ptr<IMetaDataBinaryData> GetBinaryData(const char* md5) const override;
    std::shared_ptr<IMetaDataBinaryData> RetainBinary(
        const std::shared_ptr<IMetaDataBinaryData>& data) override;
    void RemoveAllBinaries() override;
    void RemoveAll() override;
    std::shared_ptr<IMetaDataCoverData> GetCoverData(const char* md5) const override;
    std::shared_ptr<IMetaDataCoverData> RetainCover(
        const std::shared_ptr<IMetaDataCoverData>& data) override;
    void RemoveAllCovers() override;

    std::size_t CoverCount() const;
    std::size_t BinaryCount() const;

    // Fingerprints of the bytes that were digested, with the key they got.
    using ContentIndex = std::unordered_multimap<std::uint64_t, std::string>;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<IMetaDataCoverData>, std::less<>> covers_;
    std::map<std::string, std::shared_ptr<IMetaDataBinaryData>, std::less<>> binaries_;
    ContentIndex cover_index_;
    ContentIndex binary_index_;
};

// A store that refuses every request with pfc::exception_not_implemented. Handlers that remove
// tags by writing an empty record use it: such a record has nothing to pool.
class SMetaDataStoreDummy final : public IMetaDataStore {
public:
    std::shared_ptr<IMetaDataBinaryData> GetBinaryData(const char* md5) const override;
    std::shared_ptr<IMetaDataBinaryData> RetainBinary(
        const std::shared_ptr<IMetaDataBinaryData>& data) override;
    void RemoveAllBinaries() override;
    void RemoveAll() override;
    std::shared_ptr<IMetaDataCoverData> GetCoverData(const char* md5) const override;
    std::shared_ptr<IMetaDataCoverData> RetainCover(
        const std::shared_ptr<IMetaDataCoverData>& data) override;
    void RemoveAllCovers() override;
};

// The MD5 text of bytes: 32 lower-case hexadecimal digits.
std::string PayloadMD5(const std::uint8_t* bytes, std::uint64_t size);

}  // namespace meta_data
