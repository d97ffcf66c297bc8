// The in-memory tag record of one audio file (one subsong): tag ("meta") fields with ordered
// value lists, information fields with one text each, covers, binary items and a flag byte.
//
// Every engine component uses a record through meta_data::IMetaData_v2. Field names are compared
// without regard to ASCII letter case and stored as given; the first field of a name is the one
// that lookups find; setting a field moves it to the end. Texts handed out stay valid until the
// record is next changed. Indexes are positions into the field arrays; npos means "not found".
// Callers pass positions below the counts; a position beyond them throws std::out_of_range
// rather than touching memory outside the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/metadata_cover.h"
#include "core/payload_store.h"
#include "core/pfc_string.h"

namespace meta_data {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// One bit per field or value; a set bit selects the element. Bits beyond the end count as clear.
using field_mask = std::vector<bool>;

// Compares two names without regard to ASCII letter case (A-Z equal a-z, nothing else folds).
bool NamesEqual(const char* a, const char* b);
// <0, 0, >0 like strcmp, with ASCII letters folded to lower case.
int CompareNames(const char* a, const char* b);

class IMetaData_v2 {
public:
    virtual ~IMetaData_v2() = default;

    // ---- Meta fields ----
    virtual std::size_t MetaGetCount() const = 0;
    virtual const char* MetaEnumName(std::size_t i) const = 0;
    virtual std::size_t MetaEnumValueCount(std::size_t i) const = 0;
    virtual const char* MetaEnumValue(std::size_t i, std::size_t j) const = 0;
    // The first field with that name, or npos.
    virtual std::size_t MetaFind(const char* name) const;
    // Removes the first field of that name and appends a new one with this one value.
    virtual std::size_t MetaSet(const char* name, const char* value) = 0;
    // Inserts before value j; j equal to the value count appends.
    virtual void MetaInsertValue(std::size_t i, std::size_t j, const char* value) = 0;
    virtual void MetaRemoveMask(const field_mask& mask) = 0;
    // Removes the selected values of field i, and the field when none is left.
    virtual void MetaRemoveValues(std::size_t i, const field_mask& mask) = 0;
    virtual void MetaModifyValue(std::size_t i, std::size_t j, const char* value) = 0;
    // Field i ends with exactly this one value.
    virtual void MetaReplaceValues(std::size_t i, const char* value) = 0;
    // Renames the first field of that name; nothing when there is none.
    virtual void MetaRename(const char* name, const char* new_name) = 0;

    // ---- Information fields ----
    virtual std::size_t InfoGetCount() const = 0;
    virtual const char* InfoEnumName(std::size_t i) const = 0;
    virtual const char* InfoEnumValue(std::size_t i) const = 0;
    // Removes the first information field of that name and appends the new one.
    virtual std::size_t InfoSet(const char* name, const char* value) = 0;
    virtual void InfoRemoveMask(const field_mask& mask) = 0;
    virtual std::size_t InfoFind(const char* name) const;

    // ---- Copies ----
    // Everything, flag byte included; nothing when other is this record.
    virtual void Copy(const IMetaData_v2& other);
    virtual void CopyMeta(const IMetaData_v2& other) = 0;
    virtual void CopyInfo(const IMetaData_v2& other) = 0;
    virtual void CopyCovers(const IMetaData_v2& other) = 0;
    virtual void CopyBinaries(const IMetaData_v2& other) = 0;

    // ---- Covers (the cover information fields always describe cover 0) ----
    // Pools the payload, sets the cover's MD5 text and size from the store's answer and appends
    // the very cover object given.
    virtual void CoverAdd(const std::shared_ptr<IMetaDataCover>& cover,
                          const std::shared_ptr<IMetaDataCoverData>& data,
                          IMetaDataCoverStore& store) = 0;
    virtual std::size_t CoverGetCount() const = 0;
    // Hands out cover i itself (shared); throws std::out_of_range beyond the end.
    virtual void CoverGet(std::size_t i, std::shared_ptr<IMetaDataCover>& out) const = 0;
    virtual std::size_t CoverCountOfType(std::uint64_t type) const = 0;
    // The n-th cover of that type, counting from 1; out stays untouched when there is none.
    virtual void CoverGetOfType(std::uint64_t type, std::size_t n,
                                std::shared_ptr<IMetaDataCover>& out) const = 0;
    virtual void CoverRemove(std::size_t i, IMetaDataCoverStore& store) = 0;
    // Removes every cover and the cover information fields.
    virtual void CoverRemoveAll() = 0;
    virtual void CoverReplace(std::size_t i, const std::shared_ptr<IMetaDataCover>& cover,
                              const std::shared_ptr<IMetaDataCoverData>& data,
                              IMetaDataCoverStore& store) = 0;
    virtual void CoverSet(std::size_t i, const std::shared_ptr<IMetaDataCover>& cover,
                          IMetaDataCoverStore& store) = 0;

    // ---- Binary items ----
    virtual void BinaryAdd(const std::shared_ptr<IMetaDataBinary>& item,
                           const std::shared_ptr<IMetaDataBinaryData>& data,
                           IMetaDataBinaryStore& store) = 0;
    virtual std::size_t BinaryGetCount() const = 0;
    virtual void BinaryGet(std::size_t i, std::shared_ptr<IMetaDataBinary>& out) const = 0;
    virtual void BinaryRemove(std::size_t i) = 0;
    virtual void BinaryRemoveAll() = 0;

    // ---- Flag byte, sorting, plain appends ----
    virtual std::uint8_t GetFlag() const = 0;
    virtual void SetFlag(std::uint8_t flag) = 0;
    // Sorts the meta fields by name without ASCII case; each field moves with its values.
    virtual void MetaSort(bool ascending) = 0;
    // Appends a new field with one value even when the name exists.
    virtual std::size_t MetaAddField(const char* name, const char* value) = 0;
    virtual std::size_t InfoAddField(const char* name, const char* value) = 0;

    // ---- Helpers on top of the operations above (core/metadata_helpers.cpp) ----
    bool MetaExists(const char* name) const;
    // Removes the first field of that name; nothing when there is none.
    void MetaRemove(const char* name);
    void MetaRemoveIndex(std::size_t i);
    void MetaRemoveAll();
    // Appends the value to the first field of that name, or appends a new field.
    std::size_t MetaAdd(const char* name, const char* value);
    // Value j of the first field of that name; the empty text when absent.
    const char* MetaGet(const char* name, std::size_t j) const;
    // All values of the first field joined by the separator; false (and out empty) when absent.
    bool MetaFormat(const char* name, pfc::string_base& out, const char* separator) const;
    // Value j (as MetaGet), then the separator (when given and the value is not empty), then
    // the text, stored with MetaSet.
    void MetaAppendValue(const char* name, const char* text, const char* separator, std::size_t j);
    // Merges one file's value into a summary of several files: true while the summary still
    // holds one common value; a differing value turns the field into the substitute.
    bool MetaSetMultiple(const char* name, const char* value, const char* substitute);
    // The first field of that name has a value equal to the text without ASCII case.
    bool MetaHasValue(const char* name, const char* text) const;
    // The (n+1)-th field whose name begins with the prefix (without ASCII case), or npos.
    std::size_t MetaFindPrefix(const char* prefix, std::size_t n) const;
    std::size_t MetaGetTotalValueCount() const;
    // The first value of "Track" read as a decimal integer ("3/12" gives 3); 0 without a number.
    int MetaGetTrackNumber() const;
    // No meta fields, no binary items and no covers (information fields do not count).
    bool IsEmpty() const;

    bool InfoExists(const char* name) const;
    // The value, or the empty text when absent.
    const char* InfoGet(const char* name) const;
    bool InfoRemove(const char* name);
    void InfoRemoveIndex(std::size_t i);
    // An optional "-" and the digits after it; 0 when absent or not starting with a number.
    std::int64_t InfoGetInt(const char* name) const;
    void InfoSetInt(const char* name, std::int64_t value);
    void InfoSetFloat(const char* name, unsigned decimals, double value);
    // "length_seconds" and the duration text "length" (0:59, 1:02:05, 1d 1:01:01, ...).
    void InfoSetLength(std::int64_t seconds);
    // Current value, the separator (when given and the value is not empty), then the text.
    void InfoAppend(const char* name, const char* text, const char* separator);
    // "filename_ext", "filename", "extension" and "path".
    void InfoSetFilename(const char* file_name);
    // "folderpath" (ending in "/"), "directory", "parent_directory" and "path".
    void InfoSetFolderpath(const char* folder_path);

    // ---- Cover information fields (core/metadata_cover.cpp) ----
    // Describes cover i (always 0 in practice) in the seven cover information fields, or
    // removes them when there is no such cover.
    void UpdateCoverInfo(std::size_t i, const IMetaDataCoverStore& store);
    void RemoveCoverInfo();
};

// The record. Field names are interned in two process-wide pools (meta names, information
// names), each guarded by its own mutex, so records may be built on several threads at once.
class SMetaData_v2 final : public IMetaData_v2 {
public:
    SMetaData_v2() = default;
    // Copying goes through Copy (which gives the copy covers of its own); moving is plain.
    SMetaData_v2(const SMetaData_v2&) = delete;
    SMetaData_v2& operator=(const SMetaData_v2&) = delete;
    SMetaData_v2(SMetaData_v2&&) noexcept = default;
    SMetaData_v2& operator=(SMetaData_v2&&) noexcept = default;
    ~SMetaData_v2() override;

    std::size_t MetaGetCount() const override { return meta_.size(); }
    const char* MetaEnumName(std::size_t i) const override { return meta_.at(i).name->c_str(); }
    std::size_t MetaEnumValueCount(std::size_t i) const override {
        return meta_.at(i).values.size();
    }
    const char* MetaEnumValue(std::size_t i, std::size_t j) const override {
        return meta_.at(i).values.at(j).c_str();
    }
    std::size_t MetaSet(const char* name, const char* value) override;
    void MetaInsertValue(std::size_t i, std::size_t j, const char* value) override;
    void MetaRemoveMask(const field_mask& mask) override;
    void MetaRemoveValues(std::size_t i, const field_mask& mask) override;
    void MetaModifyValue(std::size_t i, std::size_t j, const char* value) override;
    void MetaReplaceValues(std::size_t i, const char* value) override;
    void MetaRename(const char* name, const char* new_name) override;

    std::size_t InfoGetCount() const override { return info_.size(); }
    const char* InfoEnumName(std::size_t i) const override { return info_.at(i).name->c_str(); }
    const char* InfoEnumValue(std::size_t i) const override { return info_.at(i).value.c_str(); }
    std::size_t InfoSet(const char* name, const char* value) override;
    void InfoRemoveMask(const field_mask& mask) override;

    void CopyMeta(const IMetaData_v2& other) override;
    void CopyInfo(const IMetaData_v2& other) override;
    void CopyCovers(const IMetaData_v2& other) override;
    void CopyBinaries(const IMetaData_v2& other) override;

    void CoverAdd(const std::shared_ptr<IMetaDataCover>& cover,
                  const std::shared_ptr<IMetaDataCoverData>& data,
                  IMetaDataCoverStore& store) override;
    std::size_t CoverGetCount() const override { return covers_.size(); }
    void CoverGet(std::size_t i, std::shared_ptr<IMetaDataCover>& out) const override;
    std::size_t CoverCountOfType(std::uint64_t type) const override;
    void CoverGetOfType(std::uint64_t type, std::size_t n,
                        std::shared_ptr<IMetaDataCover>& out) const override;
    void CoverRemove(std::size_t i, IMetaDataCoverStore& store) override;
    void CoverRemoveAll() override;
    void CoverReplace(std::size_t i, const std::shared_ptr<IMetaDataCover>& cover,
                      const std::shared_ptr<IMetaDataCoverData>& data,
                      IMetaDataCoverStore& store) override;
    void CoverSet(std::size_t i, const std::shared_ptr<IMetaDataCover>& cover,
                  IMetaDataCoverStore& store) override;

    void BinaryAdd(const std::shared_ptr<IMetaDataBinary>& item,
                   const std::shared_ptr<IMetaDataBinaryData>& data,
                   IMetaDataBinaryStore& store) override;
    std::size_t BinaryGetCount() const override { return binaries_.size(); }
    void BinaryGet(std::size_t i, std::shared_ptr<IMetaDataBinary>& out) const override;
    void BinaryRemove(std::size_t i) override;
    void BinaryRemoveAll() override { binaries_.clear(); }

    std::uint8_t GetFlag() const override { return flag_; }
    void SetFlag(std::uint8_t flag) override { flag_ = flag; }
    void MetaSort(bool ascending) override;
    std::size_t MetaAddField(const char* name, const char* value) override;
    std::size_t InfoAddField(const char* name, const char* value) override;

private:
    using interned_name = std::shared_ptr<const std::string>;
    struct meta_field {
        interned_name name;
        std::vector<std::string> values;
    };
    struct info_field {
        interned_name name;
        std::string value;
    };

    std::vector<meta_field> meta_;
    std::vector<info_field> info_;
    std::vector<std::shared_ptr<IMetaDataCover>> covers_;
    std::vector<std::shared_ptr<IMetaDataBinary>> binaries_;
    std::uint8_t flag_ = 0;
};

// Number of distinct names held by the two pools (for tests of the interning).
std::size_t InternedMetaNameCount();
std::size_t InternedInfoNameCount();

}  // namespace meta_data
