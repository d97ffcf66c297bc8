// Covers and other binary tag items. A record holds only their descriptions; the payload bytes
// live once per process in the payload store (core/payload_store.h) and are named by the
// MD5 text of the bytes (32 lower-case hexadecimal digits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/payload_memory.h"

namespace meta_data {

// A cover's description. The picture type is the ID3v2 picture-type number (3: front cover).
class IMetaDataCover {
public:
    virtual ~IMetaDataCover() = default;
    virtual std::uint64_t GetSize() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual const char* GetMD5() const = 0;
    virtual const char* GetMimeType() const = 0;
    virtual std::uint64_t GetType() const = 0;
    virtual void SetDescription(const char* text) = 0;
    virtual void SetMD5(const char* text) = 0;
    virtual void SetSize(std::uint64_t size) = 0;
    virtual void SetType(std::uint64_t type) = 0;
    virtual void SetMimeType(const char* text) = 0;
};

// A new cover has picture type 3, size 0 and empty texts.
class SMetaDataCover_v2 final : public IMetaDataCover {
public:
    SMetaDataCover_v2() = default;
    // A copy of another description in all five members.
    explicit SMetaDataCover_v2(const IMetaDataCover& other);

    std::uint64_t GetSize() const override { return size_; }
    const char* GetDescription() const override { return description_.c_str(); }
    const char* GetMD5() const override { return md5_.c_str(); }
    const char* GetMimeType() const override { return mime_type_.c_str(); }
    std::uint64_t GetType() const override { return type_; }
    void SetDescription(const char* text) override { description_ = text ? text : ""; }
    void SetMD5(const char* text) override { md5_ = text ? text : ""; }
    void SetSize(std::uint64_t size) override { size_ = size; }
    void SetType(std::uint64_t type) override { type_ = type; }
    void SetMimeType(const char* text) override { mime_type_ = text ? text : ""; }

private:
    std::string md5_;
    std::string description_;
    std::string mime_type_;
    std::uint64_t type_ = 3;
    std::uint64_t size_ = 0;
};

// A cover's payload.
class IMetaDataCoverData {
public:
    virtual ~IMetaDataCoverData() = default;
    // The first byte, or nullptr when the payload holds none.
    virtual const std::uint8_t* GetData() const = 0;
    virtual std::vector<std::uint8_t>& GetBuffer() = 0;
    // The number of bytes held, or the declared size when none are held.
    virtual std::uint64_t GetSize() const = 0;
    virtual const char* GetMD5() const = 0;
    virtual void SetMD5(const char* text) = 0;
    // Copies the bytes and declares their count; the MD5 text stays as it is.
    virtual void SetData(const void* bytes, std::size_t count) = 0;
};

// The bytes are held in one of three ways: in the byte array (SetData, TakeData, GetBuffer), in
// payload memory (pictures the store pooled from a reader), or borrowed from a reader's buffer
// for the time of one CoverAdd (see AddReadCover).
class SMetaDataCoverData final : public IMetaDataCoverData {
public:
    SMetaDataCoverData() = default;
    // A payload without bytes that stands for a pooled one.
    SMetaDataCoverData(const char* md5, std::uint64_t size) : md5_(md5 ? md5 : ""), size_(size) {}

    const std::uint8_t* GetData() const override;
    // The byte array itself; bytes held elsewhere move into it first. A payload that others may
    // be reading (one in the store) is read through GetData instead.
    std::vector<std::uint8_t>& GetBuffer() override;
    std::uint64_t GetSize() const override;
    const char* GetMD5() const override { return md5_.c_str(); }
    void SetMD5(const char* text) override { md5_ = text ? text : ""; }
    void SetData(const void* bytes, std::size_t count) override;
    // SetData for bytes the caller gives up, without copying them.
    void TakeData(std::vector<std::uint8_t>&& bytes);

    // Points the payload at bytes that the caller keeps unchanged until StopBorrowing.
    void Borrow(const std::uint8_t* bytes, std::size_t count);
    bool IsBorrowed() const { return borrowed_ != nullptr; }
    // Copies the borrowed bytes into payload memory, digesting them on the way, and answers
    // their MD5 text (the payload's own MD5 text stays as it is). The store calls it when it
    // pools a borrowed payload.
    std::string KeepBorrowedBytes();
    // Ends a borrow: the bytes are copied when someone else still holds this payload, and
    // forgotten otherwise.
    void StopBorrowing(bool still_shared);

private:
    void DropBytes();

    std::string md5_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> data_;
    payload_bytes kept_;
    const std::uint8_t* borrowed_ = nullptr;
};

class IMetaData_v2;
class IMetaDataCoverStore;

// Adds a cover read from a file whose picture bytes lie in a buffer of the reader's: the store
// copies them (digesting them on the way) only when it does not hold them yet, so a picture is
// copied once from the reader's buffer at most. The buffer only has to outlive the call.
void AddReadCover(IMetaData_v2& record, const std::shared_ptr<IMetaDataCover>& cover,
                  const std::uint8_t* bytes, std::size_t count, IMetaDataCoverStore& store);

// A binary item's description. The type is the item's frame identifier packed into a number
// (for example the four characters of an ID3v2 frame id); the description names its owner.
class IMetaDataBinary {
public:
    virtual ~IMetaDataBinary() = default;
    virtual const char* GetDescription() const = 0;
    virtual const char* GetMD5() const = 0;
    virtual std::uint64_t GetSize() const = 0;
    virtual std::uint64_t GetType() const = 0;
    virtual void SetSize(std::uint64_t size) = 0;
    virtual void SetMD5(const char* text) = 0;
};

class SMetaDataBinary_v2 final : public IMetaDataBinary {
public:
    SMetaDataBinary_v2() = default;
    explicit SMetaDataBinary_v2(const IMetaDataBinary& other);

    const char* GetDescription() const override { return description_.c_str(); }
    const char* GetMD5() const override { return md5_.c_str(); }
    std::uint64_t GetSize() const override { return size_; }
    std::uint64_t GetType() const override { return type_; }
    void SetSize(std::uint64_t size) override { size_ = size; }
    void SetMD5(const char* text) override { md5_ = text ? text : ""; }
    void SetDescription(const char* text) { description_ = text ? text : ""; }
    void SetType(std::uint64_t type) { type_ = type; }

private:
    std::string md5_;
    std::string description_;
    std::uint64_t type_ = 0;
    std::uint64_t size_ = 0;
};

// A binary item's payload.
class IMetaDataBinaryData {
public:
    virtual ~IMetaDataBinaryData() = default;
    virtual const std::uint8_t* GetData() const = 0;
    virtual std::vector<std::uint8_t>& GetBuffer() = 0;
    virtual std::uint64_t GetSize() const = 0;
    virtual const char* GetMD5() const = 0;
};

class SMetaDataBinaryData final : public IMetaDataBinaryData {
public:
    SMetaDataBinaryData() = default;
    SMetaDataBinaryData(const char* md5, std::uint64_t size) : md5_(md5 ? md5 : ""), size_(size) {}

    const std::uint8_t* GetData() const override { return data_.empty() ? nullptr : data_.data(); }
    std::vector<std::uint8_t>& GetBuffer() override { return data_; }
    std::uint64_t GetSize() const override { return data_.empty() ? size_ : data_.size(); }
    const char* GetMD5() const override { return md5_.c_str(); }
    void SetMD5(const char* text) { md5_ = text ? text : ""; }
    void SetData(const void* bytes, std::size_t count);

private:
    std::string md5_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> data_;
};

// The information fields that describe a record's first cover.
namespace cover_info {
inline constexpr char covers[] = "covers";
inline constexpr char description[] = "cover_description";
inline constexpr char mimetype[] = "cover_mimetype";
inline constexpr char size[] = "cover_size";
inline constexpr char type[] = "cover_type";
inline constexpr char width[] = "cover_width";
inline constexpr char height[] = "cover_height";
}  // namespace cover_info

// The name of an ID3v2 picture type ("Front Cover" for 3); the empty text for 1, 17 and any
// number without a name.
const char* CoverTypeName(std::uint64_t type);

// The pixel size of an encoded image: width in the low 32 bits, height in the high 32 bits;
// all ones when the bytes are not a picture whose size can be read.
std::uint64_t ImagePixelSize(const void* bytes, std::size_t length);

}  // namespace meta_data
