// Small helpers over tag records for the handler tests: field values, covers and payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/metadata.h"
#include "core/metadata_cover.h"
#include "core/payload_store.h"
#include "support/temp_folder.h"

namespace velora_test {

// The values of the first field of that name, in order.
inline std::vector<std::string> Values(const meta_data::IMetaData_v2& record, const char* name) {
    std::vector<std::string> values;
    const std::size_t i = record.MetaFind(name);
    if (i == meta_data::npos)
        return values;
    for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
        values.emplace_back(record.MetaEnumValue(i, j));
    }
    return values;
}

inline std::shared_ptr<meta_data::IMetaDataCover> Cover(const meta_data::IMetaData_v2& record,
                                                        std::size_t i) {
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    record.CoverGet(i, cover);
    return cover;
}

// The cover's payload bytes from the store; empty when the store holds none.
inline std::string Payload(const meta_data::IMetaDataCoverStore& store,
                           const meta_data::IMetaDataCover& cover) {
    auto data = store.GetCoverData(cover.GetMD5());
    if (!data || data->GetData() == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize());
}

inline void AddCover(meta_data::IMetaData_v2& record, meta_data::IMetaDataCoverStore& store,
                     std::uint64_t type, const char* mime, const char* description,
                     const std::string& data) {
    auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
    cover->SetType(type);
    cover->SetMimeType(mime);
    cover->SetDescription(description);
    auto payload = std::make_shared<meta_data::SMetaDataCoverData>();
    payload->SetData(data.data(), data.size());
    record.CoverAdd(cover, payload, store);
}

// tests/fixtures/cover.png with the width and height of its header changed and its colour type
// made RGB with alpha (32 bits a pixel). The pixel data stays as it was: tag readers and
// writers take these figures from the header alone.
inline std::string CoverPngHeaderSized(std::uint32_t width, std::uint32_t height) {
    std::string png = fixture_bytes("cover.png");
    for (int i = 0; i < 4; ++i) {
        png.at(16 + i) = static_cast<char>(width >> (24 - 8 * i));
        png.at(20 + i) = static_cast<char>(height >> (24 - 8 * i));
    }
    png.at(25) = 6;
    return png;
}

}  // namespace velora_test
