// Cover and binary-item descriptions and payloads, the record's cover and binary-item
// operations, and the information fields that describe a record's first cover.
#include "core/metadata_cover.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "core/image_size.h"
#include "core/metadata.h"

namespace meta_data {

namespace {

// ID3v2 picture types and their names; 1 and 17 have none.
struct picture_type_name {
    std::uint64_t type;
    const char* name;
};

constexpr std::array<picture_type_name, 19> kPictureTypeNames{{
    {0, "Other"},
    {2, "Icon"},
    {3, "Front Cover"},
    {4, "Back Cover"},
    {5, "Leaflet"},
    {6, "Media"},
    {7, "Lead Artist"},
    {8, "Artist"},
    {9, "Conductor"},
    {10, "Band"},
    {11, "Composer"},
    {12, "Lyricist"},
    {13, "Recording Location"},
    {14, "During Recording"},
    {15, "During Performance"},
    {16, "Video Capture"},
    {18, "Illustration"},
    {19, "Band Logotype"},
    {20, "Publisher Logotype"},
}};

// Covers smaller than this are never measured.
constexpr std::uint64_t kMinMeasurableCoverSize = 11;

// Each 32-bit half of the all-ones value ImagePixelSize answers when it cannot read a size.
constexpr std::uint32_t kUnknownDimension = 0xFFFFFFFFu;

}  // namespace

// A linear scan of the table; a number without an entry, such as 1, 17 or 21, gets the empty text
// rather than a null pointer.
const char* CoverTypeName(std::uint64_t type) {
    for (const auto& entry : kPictureTypeNames) {
        if (entry.type == type)
            return entry.name;
    }
    return "";
}

// Packs the measured size with the height in the high half; a 640 by 480 picture gives (480 << 32)
// | 640. When the bytes cannot be measured, every bit is set.
std::uint64_t ImagePixelSize(const void* bytes, std::size_t length) {
    const auto size = image_size::measure(static_cast<const std::uint8_t*>(bytes), length);
    if (!size)
        return ~std::uint64_t{0};
    return (std::uint64_t{size->height} << 32) | size->width;
}

// ---- Descriptions and payloads ----

SMetaDataCover_v2::SMetaDataCover_v2(const IMetaDataCover& other)
    : md5_(other.GetMD5()),
      description_(other.GetDescription()),
      mime_type_(other.GetMimeType()),
      type_(other.GetType()),
      size_(other.GetSize()) {}

// Sources are checked in a fixed order: borrowed bytes, then payload memory, then the byte array.
// Each setter calls DropBytes first, so at most one source holds bytes at a time.
const std::uint8_t* SMetaDataCoverData::GetData() const {
    if (borrowed_ != nullptr)
        return borrowed_;
    if (!kept_.empty())
        return kept_.data();
    return data_.empty() ? nullptr : data_.data();
}

std::uint64_t SMetaDataCoverData::GetSize() const {
    if (borrowed_ != nullptr)
        return size_;
    if (!kept_.empty())
        return kept_.size();
    return data_.empty() ? size_ : data_.size();
}

// Borrowed or pooled bytes are copied out before DropBytes releases them; afterwards the payload
// owns its bytes, and edits through the returned array cannot reach the reader's buffer or payload
// memory.
std::vector<std::uint8_t>& SMetaDataCoverData::GetBuffer() {
    if (borrowed_ != nullptr || !kept_.empty()) {
        const std::uint8_t* first = GetData();
        std::vector<std::uint8_t> bytes(first, first + GetSize());
        DropBytes();
        data_ = std::move(bytes);
    }
    return data_;
}

// Clears all three byte holders; md5_ and size_ are left for the caller to set.
void SMetaDataCoverData::DropBytes() {
    borrowed_ = nullptr;
    kept_ = payload_bytes();
    data_.clear();
}

// The copy is made before DropBytes, so bytes that point into this payload's own memory, such as
// GetData(), survive. A null pointer copies nothing but still declares the count: SetData(nullptr,
// 100) leaves GetData null and GetSize 100.
void SMetaDataCoverData::SetData(const void* bytes, std::size_t count) {
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    std::vector<std::uint8_t> copy(first, first + (bytes ? count : 0));
    DropBytes();
    size_ = count;
    data_ = std::move(copy);
}

void SMetaDataCoverData::TakeData(std::vector<std::uint8_t>&& bytes) {
    DropBytes();
    size_ = bytes.size();
    data_ = std::move(bytes);
}

// A zero count leaves borrowed_ null, so GetData answers null and GetSize answers 0.
void SMetaDataCoverData::Borrow(const std::uint8_t* bytes, std::size_t count) {
    DropBytes();
    size_ = count;
    borrowed_ = count > 0 ? bytes : nullptr;
}

std::string SMetaDataCoverData::KeepBorrowedBytes() {
    // Room for the 32 hexadecimal digits of the MD5 text and a terminating null.
    char md5[33];
    kept_ = CopyAndDigest(borrowed_, static_cast<std::size_t>(size_), md5);
    // Clearing the pointer turns a later StopBorrowing into a no-op, because GetData now reads
    // payload memory.
    borrowed_ = nullptr;
    return md5;
}

// When the bytes were kept earlier by KeepBorrowedBytes, borrowed_ is already null and nothing
// happens. Copying is needed only when another holder will still read the payload after the reader
// frees its buffer; a sole holder is about to drop it anyway.
void SMetaDataCoverData::StopBorrowing(bool still_shared) {
    if (borrowed_ == nullptr)
        return;
    if (still_shared) {
        payload_bytes copy(static_cast<std::size_t>(size_));
        std::memcpy(copy.data(), borrowed_, static_cast<std::size_t>(size_));
        kept_ = std::move(copy);
    }
    borrowed_ = nullptr;
}

void AddReadCover(IMetaData_v2& record, const std::shared_ptr<IMetaDataCover>& cover,
                  const std::uint8_t* bytes, std::size_t count, IMetaDataCoverStore& store) {
    // The payload only points at the reader's buffer. RetainCover inside CoverAdd decides whether
    // those bytes get copied.
    auto data = std::make_shared<SMetaDataCoverData>();
    data->Borrow(bytes, count);
    try {
        record.CoverAdd(cover, data, store);
    } catch (...) {
        // The same cleanup runs before rethrowing, so no holder is left pointing into the reader's
        // buffer.
        data->StopBorrowing(data.use_count() > 1);
        throw;
    }
    // A store that pooled the payload without taking the bytes over still gets them.
    data->StopBorrowing(data.use_count() > 1);
}

SMetaDataBinary_v2::SMetaDataBinary_v2(const IMetaDataBinary& other)
    : md5_(other.GetMD5()),
      description_(other.GetDescription()),
      type_(other.GetType()),
      size_(other.GetSize()) {}

// A null pointer stores no bytes, yet the declared size becomes count.
void SMetaDataBinaryData::SetData(const void* bytes, std::size_t count) {
    size_ = count;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    data_.assign(first, first + (bytes ? count : 0));
}

// ---- Cover information fields ----

void IMetaData_v2::RemoveCoverInfo() {
    // Removes all seven cover fields, whether or not each one exists.
    for (const char* name :
         {cover_info::covers, cover_info::description, cover_info::mimetype, cover_info::size,
          cover_info::type, cover_info::width, cover_info::height}) {
        InfoRemove(name);
    }
}

void IMetaData_v2::UpdateCoverInfo(std::size_t i, const IMetaDataCoverStore& store) {
    // An index past the end, including any index when there are no covers, removes every cover
    // field instead.
    if (CoverGetCount() <= i) {
        RemoveCoverInfo();
        return;
    }
    std::shared_ptr<IMetaDataCover> cover;
    CoverGet(i, cover);
    // The covers field counts all covers, while the other fields describe only cover i.
    InfoSetInt(cover_info::covers, static_cast<std::int64_t>(CoverGetCount()));
    InfoSet(cover_info::description, cover->GetDescription());
    InfoSet(cover_info::mimetype, cover->GetMimeType());
    InfoSetInt(cover_info::size, static_cast<std::int64_t>(cover->GetSize()));
    InfoSet(cover_info::type, CoverTypeName(cover->GetType()));

    // Covers under 11 bytes are not looked up or measured; they end up with no width or height
    // fields.
    if (cover->GetSize() >= kMinMeasurableCoverSize) {
        const auto data = store.GetCoverData(cover->GetMD5());
        if (data && data->GetData()) {
            const std::uint64_t pixels =
                ImagePixelSize(data->GetData(), static_cast<std::size_t>(data->GetSize()));
            const auto width = static_cast<std::uint32_t>(pixels);
            const auto height = static_cast<std::uint32_t>(pixels >> 32);
            // Both halves are all ones only when ImagePixelSize failed, so a failed measurement
            // writes neither field.
            if (width != kUnknownDimension && height != kUnknownDimension) {
                InfoSetInt(cover_info::width, static_cast<std::int32_t>(width));
                InfoSetInt(cover_info::height, static_cast<std::int32_t>(height));
                return;
            }
        }
    }
    // Reached when the store lacks the bytes or they cannot be measured. Removing the fields keeps
    // a previous cover's dimensions from lingering.
    InfoRemove(cover_info::width);
    InfoRemove(cover_info::height);
}

// ---- The record's covers ----

void SMetaData_v2::CoverAdd(const std::shared_ptr<IMetaDataCover>& cover,
                            const std::shared_ptr<IMetaDataCoverData>& data,
                            IMetaDataCoverStore& store) {
    // The store may answer a different payload that already holds the same bytes. The size and MD5
    // are taken from that answer, so the description names the store's entry.
    const auto pooled = store.RetainCover(data);
    cover->SetSize(pooled->GetSize());
    cover->SetMD5(pooled->GetMD5());
    covers_.push_back(cover);
    // The new cover is appended at the end, but the fields are refreshed for index 0, the first
    // cover.
    UpdateCoverInfo(0, store);
}

void SMetaData_v2::CoverGet(std::size_t i, std::shared_ptr<IMetaDataCover>& out) const {
    // at throws std::out_of_range for an index past the end.
    out = covers_.at(i);
}

std::size_t SMetaData_v2::CoverCountOfType(std::uint64_t type) const {
    std::size_t count = 0;
    for (const auto& cover : covers_) {
        if (cover->GetType() == type)
            ++count;
    }
    return count;
}

// n counts from 1, and n == 0 returns at once. For types [3, 4, 3], type 3 with n = 2 gives the
// third cover. When there are fewer matches, out is left as it was.
void SMetaData_v2::CoverGetOfType(std::uint64_t type, std::size_t n,
                                  std::shared_ptr<IMetaDataCover>& out) const {
    if (n == 0)
        return;
    for (const auto& cover : covers_) {
        if (cover->GetType() == type && --n == 0) {
            out = cover;
            return;
        }
    }
}

void SMetaData_v2::CoverRemove(std::size_t i, IMetaDataCoverStore& store) {
    if (i >= covers_.size())
        throw std::out_of_range("cover index");
    covers_.erase(covers_.begin() + static_cast<std::ptrdiff_t>(i));
    // Refreshes the fields for the new first cover, or removes them all when none is left.
    UpdateCoverInfo(0, store);
}

void SMetaData_v2::CoverRemoveAll() {
    covers_.clear();
    RemoveCoverInfo();
}

void SMetaData_v2::CoverReplace(std::size_t i, const std::shared_ptr<IMetaDataCover>& cover,
                                const std::shared_ptr<IMetaDataCoverData>& data,
                                IMetaDataCoverStore& store) {
    // The payload is pooled before CoverSet checks the index.
    const auto pooled = store.RetainCover(data);
    cover->SetSize(pooled->GetSize());
    cover->SetMD5(pooled->GetMD5());
    CoverSet(i, cover, store);
}

void SMetaData_v2::CoverSet(std::size_t i, const std::shared_ptr<IMetaDataCover>& cover,
                            IMetaDataCoverStore& store) {
    covers_.at(i) = cover;
    UpdateCoverInfo(0, store);
}

void SMetaData_v2::CopyCovers(const IMetaData_v2& other) {
    // Without this check, CoverRemoveAll would empty the source before it is read.
    if (&other == this)
        return;
    CoverRemoveAll();
    const std::size_t count = other.CoverGetCount();
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<IMetaDataCover> cover;
        other.CoverGet(i, cover);
        // Each description is copied into a new object, so later edits do not reach the other
        // record. Both records then name the same store entries by MD5.
        covers_.push_back(std::make_shared<SMetaDataCover_v2>(*cover));
    }
    // The information fields are copied from the other record rather than recomputed, which is why
    // no store is needed here.
    for (const char* name :
         {cover_info::covers, cover_info::size, cover_info::width, cover_info::height}) {
        InfoSetInt(name, other.InfoGetInt(name));
    }
    for (const char* name : {cover_info::description, cover_info::mimetype, cover_info::type}) {
        const std::string value = other.InfoGet(name);
        InfoSet(name, value.c_str());
    }
}

// ---- The record's binary items ----

void SMetaData_v2::BinaryAdd(const std::shared_ptr<IMetaDataBinary>& item,
                             const std::shared_ptr<IMetaDataBinaryData>& data,
                             IMetaDataBinaryStore& store) {
    // The same pooling as CoverAdd; binary items have no information fields to refresh.
    const auto pooled = store.RetainBinary(data);
    item->SetSize(pooled->GetSize());
    item->SetMD5(pooled->GetMD5());
    binaries_.push_back(item);
}

void SMetaData_v2::BinaryGet(std::size_t i, std::shared_ptr<IMetaDataBinary>& out) const {
    out = binaries_.at(i);
}

void SMetaData_v2::BinaryRemove(std::size_t i) {
    if (i >= binaries_.size())
        throw std::out_of_range("binary item index");
    binaries_.erase(binaries_.begin() + static_cast<std::ptrdiff_t>(i));
}

void SMetaData_v2::CopyBinaries(const IMetaData_v2& other) {
    // Without this check, BinaryRemoveAll would empty the source before it is read.
    if (&other == this)
        return;
    BinaryRemoveAll();
    const std::size_t count = other.BinaryGetCount();
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<IMetaDataBinary> item;
        other.BinaryGet(i, item);
        binaries_.push_back(std::make_shared<SMetaDataBinary_v2>(*item));
    }
}

}  // namespace meta_data
