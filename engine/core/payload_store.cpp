#include "core/payload_store.h"

#include "core/exceptions.h"
#include "core/md5.h"

namespace meta_data {

namespace {

// The key of a payload: its own MD5 text, or the digest of its bytes when it has none.
template <typename Payload>
std::string payload_key(const Payload& data) {
    const char* md5 = data.GetMD5();
    if (md5 && *md5)
        return md5;
    return PayloadMD5(data.GetData(), data.GetData() ? data.GetSize() : 0);
}

template <typename Payload, typename Pooled, typename Map>
std::shared_ptr<Payload> retain(Map& pool, const std::shared_ptr<Payload>& data) {
    std::string key = payload_key(*data);
    auto found = pool.find(key);
    if (found != pool.end()) {
        return std::make_shared<Pooled>(key.c_str(), found->second->GetSize());
    }
    const std::uint64_t size = data->GetSize();
    auto answer = std::make_shared<Pooled>(key.c_str(), size);
    pool.emplace(std::move(key), data);
    return answer;
}

template <typename Map>
auto lookup(const Map& pool, const char* md5) -> typename Map::mapped_type {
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
    return lookup(binaries_, md5);
}

std::shared_ptr<IMetaDataBinaryData> SMetaDataInMemoryStore::RetainBinary(
    const std::shared_ptr<IMetaDataBinaryData>& data) {
    return retain<IMetaDataBinaryData, SMetaDataBinaryData>(binaries_, data);
}

void SMetaDataInMemoryStore::RemoveAll() {
    RemoveAllCovers();
    RemoveAllBinaries();
}

std::shared_ptr<IMetaDataCoverData> SMetaDataInMemoryStore::GetCoverData(const char* md5) const {
    return lookup(covers_, md5);
}

std::shared_ptr<IMetaDataCoverData> SMetaDataInMemoryStore::RetainCover(
    const std::shared_ptr<IMetaDataCoverData>& data) {
    return retain<IMetaDataCoverData, SMetaDataCoverData>(covers_, data);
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
