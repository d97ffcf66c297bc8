// The record bridge objects: the application's handles on engine records, covers, cover
// payloads and the payload store. Each wraps one shared reference to its engine object (`cpp`);
// copying a handle shares the object, like copying a reference. Texts cross as UTF-8; a text
// coming out that is not valid UTF-8 comes out as std::nullopt.
//
// No operation reports an error; arguments the engine does not check (indexes below the counts)
// are the caller's duty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/metadata.h"

class CVLMetaDataStore;

class CVLMetaDataCover {
public:
    // A new cover: picture type 3, size 0, empty texts.
    CVLMetaDataCover();
    // Wraps the given cover (initWithCoverPtr:).
    explicit CVLMetaDataCover(std::shared_ptr<meta_data::IMetaDataCover> cover);

    std::uint64_t Size() const;
    std::optional<std::string> Description() const;
    std::optional<std::string> MD5() const;
    std::optional<std::string> Mimetype() const;
    std::uint64_t Type() const;
    void SetDescription(const std::string& text);
    void SetMD5(const std::string& text);
    void SetMimetype(const std::string& text);
    void SetType(std::uint64_t type);

    const std::shared_ptr<meta_data::IMetaDataCover>& cpp() const { return cpp_; }
    void setCpp(std::shared_ptr<meta_data::IMetaDataCover> cover) { cpp_ = std::move(cover); }

private:
    std::shared_ptr<meta_data::IMetaDataCover> cpp_;
};

class CVLMetaDataCoverData {
public:
    // A new empty payload.
    CVLMetaDataCoverData();
    // Wraps the given payload (initWithCoverDataPtr:).
    explicit CVLMetaDataCoverData(std::shared_ptr<meta_data::IMetaDataCoverData> data);

    // A copy of the payload's bytes; empty for a payload that holds none.
    std::vector<std::uint8_t> Data() const;
    std::uint64_t Size() const;
    std::optional<std::string> MD5() const;
    // Copies the bytes; the MD5 text is not changed.
    void SetData(const std::vector<std::uint8_t>& bytes);
    void SetData(const void* bytes, std::size_t length);
    void SetMD5(const std::string& text);

    const std::shared_ptr<meta_data::IMetaDataCoverData>& cpp() const { return cpp_; }
    void setCpp(std::shared_ptr<meta_data::IMetaDataCoverData> data) { cpp_ = std::move(data); }

private:
    std::shared_ptr<meta_data::IMetaDataCoverData> cpp_;
};

class CVLMetaDataStore {
public:
    // A new empty in-memory store.
    CVLMetaDataStore();
    explicit CVLMetaDataStore(std::shared_ptr<meta_data::IMetaDataStore> store);

    // The pooled payload (shared) for the MD5 text, or std::nullopt.
    std::optional<CVLMetaDataCoverData> CoverData(const std::string& md5) const;
    // Pools the payload; the answer holds the MD5 text and the size, and no bytes.
    CVLMetaDataCoverData RetainCover(const CVLMetaDataCoverData& data);
    void RemoveAll();

    const std::shared_ptr<meta_data::IMetaDataStore>& cpp() const { return cpp_; }
    void setCpp(std::shared_ptr<meta_data::IMetaDataStore> store) { cpp_ = std::move(store); }

private:
    std::shared_ptr<meta_data::IMetaDataStore> cpp_;
};

class CVLMetaData {
public:
    // A new empty record.
    CVLMetaData();
    explicit CVLMetaData(std::shared_ptr<meta_data::IMetaData_v2> record);

    // Copies of another record's contents (the index is not copied). `copy` makes a full copy:
    // tag fields, information fields exactly as the other has them, covers, binary items, flag.
    void copy(const CVLMetaData& other);
    void copyMeta(const CVLMetaData& other);
    void copyInfo(const CVLMetaData& other);
    void copyCovers(const CVLMetaData& other);
    void copyBinaries(const CVLMetaData& other);

    std::uint64_t metaGetCount() const;
    std::optional<std::string> metaEnumName(std::uint64_t i) const;
    std::uint64_t metaEnumValueCount(std::uint64_t i) const;
    std::optional<std::string> metaEnumValue(std::uint64_t i, std::uint64_t j) const;
    std::uint64_t metaAdd(const std::string& name, const std::string& value);
    // The empty text for an absent field or value.
    std::optional<std::string> metaGet(const std::string& name, std::uint64_t j) const;
    std::uint64_t metaSet(const std::string& name, const std::string& value);
    void metaRemoveField(const std::string& name);
    // All values joined; the empty text when absent or not valid UTF-8.
    std::string metaFormat(const std::string& name, const std::string& separator) const;
    // Joined with ", ".
    std::string metaFormat(const std::string& name) const;
    bool metaSetMultiple(const std::string& name, const std::string& value,
                         const std::string& substitute);
    // No separator: the text is appended directly.
    void metaAppendValue(const std::string& name, const std::string& value,
                         const std::optional<std::string>& separator, std::uint64_t j);
    void metaModifyValue(std::uint64_t i, std::uint64_t j, const std::string& value);
    // The largest unsigned value when absent.
    std::uint64_t metaFind(const std::string& name) const;
    bool metaExists(const std::string& name) const;
    void metaReplaceValues(std::uint64_t i, const std::string& value);
    void metaRename(const std::string& name, const std::string& new_name);
    // Sorts the fields by name, ascending.
    void metaSort();

    void metaAddCover(const CVLMetaDataCover& cover, const CVLMetaDataCoverData& data,
                      CVLMetaDataStore& store);
    std::uint64_t metaGetCoverCount() const;
    // Shares the record's cover: changing it changes the record.
    CVLMetaDataCover metaGetCover(std::uint64_t i) const;
    void metaRemoveCovers();
    void metaReplaceCover(std::uint64_t i, const CVLMetaDataCover& cover,
                          const CVLMetaDataCoverData& data, CVLMetaDataStore& store);
    void updateCoverInfo(std::uint64_t i, const CVLMetaDataStore& store);

    std::uint64_t infoGetCount() const;
    std::optional<std::string> infoEnumName(std::uint64_t i) const;
    std::optional<std::string> infoEnumValue(std::uint64_t i) const;
    std::optional<std::string> infoGet(const std::string& name) const;
    std::uint64_t infoSet(const std::string& name, const std::string& value);
    void infoSetFilename(const std::string& file_name);
    void infoSetFolderpath(const std::string& folder_path);

    std::int64_t infoGetBitrate() const;
    std::int64_t infoGetLength() const;
    std::int64_t infoGetSamplerate() const;
    std::uint32_t infoGetSubsong() const;
    std::uint32_t infoGetSubsongCount() const;
    std::optional<std::string> infoGetCodec() const;
    std::optional<std::string> infoGetMode() const;
    std::optional<std::string> infoGetVbr() const;
    std::optional<std::string> infoGetFilename() const;
    std::optional<std::string> infoGetFileExtension() const;
    std::optional<std::string> infoGetFolderpath() const;
    std::optional<std::string> infoGetFilepath() const;

    const std::shared_ptr<meta_data::IMetaData_v2>& cpp() const { return cpp_; }
    void setCpp(std::shared_ptr<meta_data::IMetaData_v2> record) { cpp_ = std::move(record); }
    // The application's list position; the engine never reads it.
    std::int64_t index() const { return index_; }
    void setIndex(std::int64_t index) { index_ = index; }

private:
    std::shared_ptr<meta_data::IMetaData_v2> cpp_;
    std::int64_t index_ = 0;
};
