// Memory for the bytes of pooled pictures, and the copy that brings a picture there.
//
// The payload store keeps every distinct picture for the life of the process (or until it is
// emptied), so a folder whose files each carry their own large cover asks for hundreds of
// megabytes of new memory, one picture at a time. Faulting that in page by page costs more than
// reading and digesting the pictures (each 4 KiB page is one trap into the kernel, and several on
// a virtual machine). Large pictures therefore go into regions of their own: mappings that ask
// for huge pages where the system offers them and that are filled in one call per picture rather
// than one fault per page. Pictures follow one another in a region. A region whose pictures are
// all freed (the store emptied) is kept, up to 256 MiB in all, with its pages handed back lazily:
// the system takes them when it needs memory, and until then the next pictures reuse memory
// the process already has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace meta_data {

// An owned run of bytes in payload memory; uninitialised when made. Small runs come from the
// ordinary heap. Safe to make and free from several threads at once.
class payload_bytes {
public:
    payload_bytes() = default;
    explicit payload_bytes(std::size_t size);
    ~payload_bytes();
    payload_bytes(payload_bytes&& other) noexcept;
    payload_bytes& operator=(payload_bytes&& other) noexcept;
    payload_bytes(const payload_bytes&) = delete;
    payload_bytes& operator=(const payload_bytes&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* region_ = nullptr;  // the region the run lies in; none for heap runs
};

// Copies bytes into new payload bytes and digests them on the way, one cache-sized piece at a
// time, so that each byte is read from memory once; md5 receives the 32-digit MD5 text.
payload_bytes CopyAndDigest(const std::uint8_t* bytes, std::size_t size, char (&md5)[33]);

namespace payload_memory_testing {
// The number of regions mapped at the moment (the kept empty ones included).
std::size_t MappedRegionCount();
// Runs of at least this size go into regions.
std::size_t RegionRunMinimum();
}  // namespace payload_memory_testing

}  // namespace meta_data
