// DSF files through their handler: the "DSD " header, the "fmt " chunk, and the ID3v2 tag that
// the header's metadata pointer names. Then one changed field is written back, and the tag is
// removed again. Whatever the header claims, a write that reports success must keep every byte
// from the "fmt " chunk to the end of the "data" chunk, leave the header pointing at the new tag
// and the total size matching the file, and the file must read back with the new title.
#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/dsf_file.h"
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kTitle[] = "Fuzz title";
constexpr size_t kDsdChunkSize = 28;

uint64_t LE64(const std::string& bytes, size_t offset) {
    uint64_t value = 0;
    for (size_t i = 8; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

// The end of the "data" chunk when the "fmt " and "data" chunks follow the header with sizes
// that fit the file; 0 otherwise.
uint64_t DataEnd(const std::string& bytes) {
    uint64_t offset = kDsdChunkSize;
    for (const char* name : {"fmt ", "data"}) {
        if (bytes.size() < 12 || offset > bytes.size() - 12 ||
            std::memcmp(bytes.data() + offset, name, 4) != 0) {
            return 0;
        }
        const uint64_t size = LE64(bytes, offset + 4);
        if (size < 12 || size > bytes.size() - offset)
            return 0;
        offset += size;
    }
    return offset;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "dsf_fuzz: %s\n", what);
    std::abort();
}

// The file after a successful write or removal: the audio is where it was, the header's
// pointer names the tag (or is 0 without one) and its total size is the file's size.
void CheckAfterEdit(const std::string& before, const std::string& after, bool tag_expected) {
    const uint64_t data_end = DataEnd(before);
    if (data_end == 0)
        Fail("an edit succeeded on a file without fmt and data chunks");
    if (after.size() < data_end ||
        std::memcmp(before.data() + kDsdChunkSize, after.data() + kDsdChunkSize,
                    data_end - kDsdChunkSize) != 0) {
        Fail("the audio changed");
    }
    if (LE64(after, 12) != after.size())
        Fail("the total size does not match the file");
    const uint64_t pointer = LE64(after, 20);
    if (!tag_expected) {
        if (pointer != 0 || after.size() > before.size())
            Fail("the removal left a tag pointer or grew the file");
        return;
    }
    if (pointer < data_end || pointer + 10 > after.size() ||
        std::memcmp(after.data() + pointer, "ID3", 3) != 0) {
        Fail("the pointer does not name the new tag");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velora_io::abort_callback_impl abort;
    SDsfFile handler;
    velora_fuzz::ShmFile file("dsf", ".dsf", data, size);
    const std::string before(reinterpret_cast<const char*>(data), size);

    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    const VLAudioFileResult read =
        handler.ReadData(file.path(), 0, record, tag_type::all, store, abort);

    meta_data::SMetaData_v2 changed;
    changed.Copy(record);
    changed.MetaSet("TITLE", kTitle);
    if (handler.WriteTag(file.path(), 0, changed, tag_type::all, store, abort) != kAudioFileDone)
        return 0;
    const std::string written = file.Read();
    CheckAfterEdit(before, written, true);

    meta_data::SMetaData_v2 reread;
    meta_data::SMetaDataInMemoryStore reread_store;
    if (handler.ReadTag(file.path(), 0, reread, tag_type::all, reread_store, abort) !=
            kAudioFileDone ||
        std::strcmp(reread.MetaGet("TITLE", 0), kTitle) != 0) {
        Fail("the written title does not read back");
    }
    if (handler.ReadHeader(file.path(), 0, reread, abort) != read)
        Fail("the stream information reads differently");

    if (handler.RemoveTag(file.path(), 0, tag_type::all, abort) != kAudioFileDone)
        Fail("the new tag cannot be removed");
    CheckAfterEdit(before, file.Read(), false);
    return 0;
}
