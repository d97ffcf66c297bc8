/*
 * Each bridge call is forwarded to the shared engine object that its handle wraps, converting at
 * the edge. std::string arguments pass as C strings, 64-bit indexes narrow to size_t, and every
 * text coming back passes through out_text. Handles copied from one another reach the same engine
 * object, so a change made through one is seen through all of them. Covers, cover payloads and the
 * store meet in the record's cover calls, where the record receives a cover, its payload and the
 * store together.
 */
#include "bridge/cvl_metadata.h"

#include <limits>

#include "core/metadata_helpers.h"
#include "core/utf8.h"

namespace {

// Texts leave the bridge only as valid UTF-8.
std::optional<std::string> out_text(const char* text) {
    // A null pointer and a text failing the UTF-8 check both come out as nullopt, so callers
    // cannot tell an absent value from an unreadable one.
    if (text == nullptr || !pfc::is_valid_utf8(text))
        return std::nullopt;
    return std::string(text);
}

// A plain static_cast with no range check, so the index reaches the engine as given, narrowed to
// size_t.
std::size_t index_in(std::uint64_t i) {
    return static_cast<std::size_t>(i);
}

}  // namespace

// ---- CVLMetaDataCover ----

CVLMetaDataCover::CVLMetaDataCover() : cpp_(std::make_shared<meta_data::SMetaDataCover_v2>()) {}

// Every accessor dereferences cpp_, so the wrapped pointer must not be empty.
CVLMetaDataCover::CVLMetaDataCover(std::shared_ptr<meta_data::IMetaDataCover> cover)
    : cpp_(std::move(cover)) {}

// Numbers from the cover pass unchanged, while its texts go through out_text.
std::uint64_t CVLMetaDataCover::Size() const {
    return cpp_->GetSize();
}
std::optional<std::string> CVLMetaDataCover::Description() const {
    return out_text(cpp_->GetDescription());
}
std::optional<std::string> CVLMetaDataCover::MD5() const {
    return out_text(cpp_->GetMD5());
}
std::optional<std::string> CVLMetaDataCover::Mimetype() const {
    return out_text(cpp_->GetMimeType());
}
std::uint64_t CVLMetaDataCover::Type() const {
    return cpp_->GetType();
}
void CVLMetaDataCover::SetDescription(const std::string& text) {
    cpp_->SetDescription(text.c_str());
}
void CVLMetaDataCover::SetMD5(const std::string& text) {
    cpp_->SetMD5(text.c_str());
}
void CVLMetaDataCover::SetMimetype(const std::string& text) {
    cpp_->SetMimeType(text.c_str());
}
void CVLMetaDataCover::SetType(std::uint64_t type) {
    cpp_->SetType(type);
}

// ---- CVLMetaDataCoverData ----

CVLMetaDataCoverData::CVLMetaDataCoverData()
    : cpp_(std::make_shared<meta_data::SMetaDataCoverData>()) {}

CVLMetaDataCoverData::CVLMetaDataCoverData(std::shared_ptr<meta_data::IMetaDataCoverData> data)
    : cpp_(std::move(data)) {}

// A null data pointer gives an empty vector; otherwise GetSize bytes are copied starting at that
// pointer, so the size must not exceed the bytes behind it.
std::vector<std::uint8_t> CVLMetaDataCoverData::Data() const {
    const std::uint8_t* bytes = cpp_->GetData();
    if (bytes == nullptr)
        return {};
    return std::vector<std::uint8_t>(bytes, bytes + cpp_->GetSize());
}

std::uint64_t CVLMetaDataCoverData::Size() const {
    return cpp_->GetSize();
}
std::optional<std::string> CVLMetaDataCoverData::MD5() const {
    return out_text(cpp_->GetMD5());
}
// Passes the vector's own buffer and length; for an empty vector, data() may be null with a length
// of 0.
void CVLMetaDataCoverData::SetData(const std::vector<std::uint8_t>& bytes) {
    cpp_->SetData(bytes.data(), bytes.size());
}
void CVLMetaDataCoverData::SetData(const void* bytes, std::size_t length) {
    cpp_->SetData(bytes, length);
}
void CVLMetaDataCoverData::SetMD5(const std::string& text) {
    cpp_->SetMD5(text.c_str());
}

// ---- CVLMetaDataStore ----

CVLMetaDataStore::CVLMetaDataStore()
    : cpp_(std::make_shared<meta_data::SMetaDataInMemoryStore>()) {}

CVLMetaDataStore::CVLMetaDataStore(std::shared_ptr<meta_data::IMetaDataStore> store)
    : cpp_(std::move(store)) {}

// An empty shared pointer from the store, meaning no payload under that MD5, becomes nullopt;
// otherwise the answer shares the pooled payload.
std::optional<CVLMetaDataCoverData> CVLMetaDataStore::CoverData(const std::string& md5) const {
    auto data = cpp_->GetCoverData(md5.c_str());
    if (!data)
        return std::nullopt;
    return CVLMetaDataCoverData(std::move(data));
}

// The answer wraps whatever object the store returns, not the argument's object.
CVLMetaDataCoverData CVLMetaDataStore::RetainCover(const CVLMetaDataCoverData& data) {
    return CVLMetaDataCoverData(cpp_->RetainCover(data.cpp()));
}

void CVLMetaDataStore::RemoveAll() {
    cpp_->RemoveAll();
}

// ---- CVLMetaData ----

CVLMetaData::CVLMetaData() : cpp_(std::make_shared<meta_data::SMetaData_v2>()) {}

CVLMetaData::CVLMetaData(std::shared_ptr<meta_data::IMetaData_v2> record)
    : cpp_(std::move(record)) {}

void CVLMetaData::copy(const CVLMetaData& other) {
    cpp_->Copy(*other.cpp_);
    // The record's own copy of the covers sets every cover information field, also those a
    // record without covers lacks ("covers" 0, "cover_width" 0 ...): a full copy has the other
    // record's information fields as they are.
    cpp_->CopyInfo(*other.cpp_);
}
// Unlike copy, each of these forwards a single engine copy and touches only its own part of the
// record.
void CVLMetaData::copyMeta(const CVLMetaData& other) {
    cpp_->CopyMeta(*other.cpp_);
}
void CVLMetaData::copyInfo(const CVLMetaData& other) {
    cpp_->CopyInfo(*other.cpp_);
}
void CVLMetaData::copyCovers(const CVLMetaData& other) {
    cpp_->CopyCovers(*other.cpp_);
}
void CVLMetaData::copyBinaries(const CVLMetaData& other) {
    cpp_->CopyBinaries(*other.cpp_);
}

std::uint64_t CVLMetaData::metaGetCount() const {
    return cpp_->MetaGetCount();
}

std::optional<std::string> CVLMetaData::metaEnumName(std::uint64_t i) const {
    return out_text(cpp_->MetaEnumName(index_in(i)));
}

std::uint64_t CVLMetaData::metaEnumValueCount(std::uint64_t i) const {
    return cpp_->MetaEnumValueCount(index_in(i));
}

std::optional<std::string> CVLMetaData::metaEnumValue(std::uint64_t i, std::uint64_t j) const {
    return out_text(cpp_->MetaEnumValue(index_in(i), index_in(j)));
}

std::uint64_t CVLMetaData::metaAdd(const std::string& name, const std::string& value) {
    return cpp_->MetaAdd(name.c_str(), value.c_str());
}

std::optional<std::string> CVLMetaData::metaGet(const std::string& name, std::uint64_t j) const {
    return out_text(cpp_->MetaGet(name.c_str(), index_in(j)));
}

std::uint64_t CVLMetaData::metaSet(const std::string& name, const std::string& value) {
    return cpp_->MetaSet(name.c_str(), value.c_str());
}

void CVLMetaData::metaRemoveField(const std::string& name) {
    cpp_->MetaRemove(name.c_str());
}

// The engine joins the values into out. When it reports failure, or the joined text is not valid
// UTF-8, the result is the empty text: values A and B with separator "; " give "A; B".
std::string CVLMetaData::metaFormat(const std::string& name, const std::string& separator) const {
    pfc::stringLite out;
    if (!cpp_->MetaFormat(name.c_str(), out, separator.c_str()))
        return {};
    return out_text(out.get_ptr()).value_or(std::string());
}

std::string CVLMetaData::metaFormat(const std::string& name) const {
    return metaFormat(name, ", ");
}

bool CVLMetaData::metaSetMultiple(const std::string& name, const std::string& value,
                                  const std::string& substitute) {
    return cpp_->MetaSetMultiple(name.c_str(), value.c_str(), substitute.c_str());
}

// An absent separator reaches the engine as a null pointer rather than as an empty text.
void CVLMetaData::metaAppendValue(const std::string& name, const std::string& value,
                                  const std::optional<std::string>& separator, std::uint64_t j) {
    cpp_->MetaAppendValue(name.c_str(), value.c_str(), separator ? separator->c_str() : nullptr,
                          index_in(j));
}

void CVLMetaData::metaModifyValue(std::uint64_t i, std::uint64_t j, const std::string& value) {
    cpp_->MetaModifyValue(index_in(i), index_in(j), value.c_str());
}

// The engine's npos maps to the largest uint64 value, so "absent" reads the same whatever the
// width of size_t; any other index is widened unchanged.
std::uint64_t CVLMetaData::metaFind(const std::string& name) const {
    const std::size_t i = cpp_->MetaFind(name.c_str());
    return i == meta_data::npos ? std::numeric_limits<std::uint64_t>::max() : i;
}

bool CVLMetaData::metaExists(const std::string& name) const {
    return cpp_->MetaExists(name.c_str());
}

void CVLMetaData::metaReplaceValues(std::uint64_t i, const std::string& value) {
    cpp_->MetaReplaceValues(index_in(i), value.c_str());
}

void CVLMetaData::metaRename(const std::string& name, const std::string& new_name) {
    cpp_->MetaRename(name.c_str(), new_name.c_str());
}

void CVLMetaData::metaSort() {
    cpp_->MetaSort(true);
}

void CVLMetaData::metaAddCover(const CVLMetaDataCover& cover, const CVLMetaDataCoverData& data,
                               CVLMetaDataStore& store) {
    cpp_->CoverAdd(cover.cpp(), data.cpp(), *store.cpp());
}

std::uint64_t CVLMetaData::metaGetCoverCount() const {
    return cpp_->CoverGetCount();
}

// CoverGet fills a local shared pointer, and the handle wraps that pointer rather than a copy of
// the cover.
CVLMetaDataCover CVLMetaData::metaGetCover(std::uint64_t i) const {
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    cpp_->CoverGet(index_in(i), cover);
    return CVLMetaDataCover(std::move(cover));
}

void CVLMetaData::metaRemoveCovers() {
    cpp_->CoverRemoveAll();
}

void CVLMetaData::metaReplaceCover(std::uint64_t i, const CVLMetaDataCover& cover,
                                   const CVLMetaDataCoverData& data, CVLMetaDataStore& store) {
    cpp_->CoverReplace(index_in(i), cover.cpp(), data.cpp(), *store.cpp());
}

void CVLMetaData::updateCoverInfo(std::uint64_t i, const CVLMetaDataStore& store) {
    cpp_->UpdateCoverInfo(index_in(i), *store.cpp());
}

std::uint64_t CVLMetaData::infoGetCount() const {
    return cpp_->InfoGetCount();
}

std::optional<std::string> CVLMetaData::infoEnumName(std::uint64_t i) const {
    return out_text(cpp_->InfoEnumName(index_in(i)));
}

std::optional<std::string> CVLMetaData::infoEnumValue(std::uint64_t i) const {
    return out_text(cpp_->InfoEnumValue(index_in(i)));
}

std::optional<std::string> CVLMetaData::infoGet(const std::string& name) const {
    return out_text(cpp_->InfoGet(name.c_str()));
}

std::uint64_t CVLMetaData::infoSet(const std::string& name, const std::string& value) {
    return cpp_->InfoSet(name.c_str(), value.c_str());
}

void CVLMetaData::infoSetFilename(const std::string& file_name) {
    cpp_->InfoSetFilename(file_name.c_str());
}

void CVLMetaData::infoSetFolderpath(const std::string& folder_path) {
    cpp_->InfoSetFolderpath(folder_path.c_str());
}

// The numeric getters read the engine's integer form of the information field named by each
// meta_data::info constant.
std::int64_t CVLMetaData::infoGetBitrate() const {
    return cpp_->InfoGetInt(meta_data::info::bitrate);
}
std::int64_t CVLMetaData::infoGetLength() const {
    return cpp_->InfoGetInt(meta_data::info::length_seconds);
}
std::int64_t CVLMetaData::infoGetSamplerate() const {
    return cpp_->InfoGetInt(meta_data::info::samplerate);
}
// static_cast keeps only the low 32 bits of the engine's 64-bit integer, so a stored 4294967297
// reads as 1.
std::uint32_t CVLMetaData::infoGetSubsong() const {
    return static_cast<std::uint32_t>(cpp_->InfoGetInt(meta_data::info::subsong));
}
std::uint32_t CVLMetaData::infoGetSubsongCount() const {
    return static_cast<std::uint32_t>(cpp_->InfoGetInt(meta_data::info::subsong_count));
}
// The text getters route through infoGet, so they too answer nullopt for a null or non-UTF-8
// value.
std::optional<std::string> CVLMetaData::infoGetCodec() const {
    return infoGet(meta_data::info::codec);
}
std::optional<std::string> CVLMetaData::infoGetMode() const {
    return infoGet(meta_data::info::mode);
}
std::optional<std::string> CVLMetaData::infoGetVbr() const {
    return infoGet(meta_data::info::vbr);
}
std::optional<std::string> CVLMetaData::infoGetFilename() const {
    return infoGet(meta_data::info::filename_ext);
}
std::optional<std::string> CVLMetaData::infoGetFileExtension() const {
    return infoGet(meta_data::info::extension);
}
std::optional<std::string> CVLMetaData::infoGetFolderpath() const {
    return infoGet(meta_data::info::folderpath);
}
std::optional<std::string> CVLMetaData::infoGetFilepath() const {
    return infoGet(meta_data::info::path);
}
