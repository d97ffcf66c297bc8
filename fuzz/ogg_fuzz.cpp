// Ogg files as the Ogg and Opus handlers meet them: the input is a file under /dev/shm, read
// whole through the handler (vorbisfile or opusfile, the Vorbis comment-header editor, the
// comment entries), then written with one field changed (the Vorbis editor's header parse and
// in-place or full rewrite, or the comment-packet updater for Opus). Then the updater runs on
// the input directly, whatever its codec, so that its link search, page walk and re-pagination
// see every input; odd-sized inputs take the path that builds the new link in the temporary
// file instead of memory.
//
// A header read after the tag read (which hands vorbisfile rebuilt header pages) must find the
// same stream information as a header read on its own. After every successful write, the
// packets of every stream but the first two of the first stream (identification and comment
// headers) must be those of the input, and a file whose tags were read must read again with the
// new field: anything else is reported as a crash, since the save would have lost audio or
// damaged the tag.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "core/file_cached.h"
#include "core/file_fs.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/ogg_file.h"
#include "formats/ogg_updater.h"
#include "fuzz_input.h"

namespace {

constexpr char kTitle[] = "Fuzzed title";

// Rebuilds packet 1 of any stream: with the Vorbis magic after a Vorbis identification header,
// else with the Opus magic.
class any_codec_updater final : public ogg_tag_updater_v2 {
public:
    unsigned packet_action(std::uint64_t packet_number, std::int64_t, const std::uint8_t* bytes,
                           std::size_t size) override {
        if (packet_number == 0)
            vorbis_ = size >= 7 && std::memcmp(bytes, "\x01vorbis", 7) == 0;
        return packet_number == 1 ? (ogg_updater::kActionRebuild | ogg_updater::kActionDone) : 0;
    }
    TCommentMagic comment_magic() override {
        return vorbis_ ? ogg_updater::VorbisCommentMagic() : ogg_updater::OpusCommentMagic();
    }

private:
    bool vorbis_ = false;
};

// Four bytes as one number, so that comparing them calls no memcmp.
std::uint32_t Word(const unsigned char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The valid pages of the bytes in file order: at every offset a capture pattern with a complete
// page and a matching checksum is a page and the search goes on after it; anything else moves
// the search one byte on. Unlike libogg's sync state, a page claimed past the end of the bytes
// hides none that follow it. The search starts at `start`. The comparisons here give libFuzzer no
// hints (no comparison tracing, no memcmp): otherwise it learns the checksum that turns damaged
// bytes next to rewritten ones into a page of the output, a change no real file could make.
// With `overlapping`, every valid page is listed, also those inside another.
__attribute__((no_sanitize("coverage"))) std::vector<ogg_page> ValidPages(
    std::string& bytes, size_t start, bool overlapping = false) {
    std::vector<ogg_page> pages;
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    const std::uint32_t capture = Word(reinterpret_cast<const unsigned char*>("OggS"));
    for (size_t at = start; at + 27 <= size; ++at) {
        if (Word(p + at) != capture)
            continue;
        const size_t header = 27 + size_t{p[at + 26]};
        if (at + header > size)
            continue;
        size_t body = 0;
        for (size_t i = 27; i < header; ++i) body += p[at + i];
        if (at + header + body > size)
            continue;
        std::vector<unsigned char> copy(p + at, p + at + header);
        ogg_page check{copy.data(), static_cast<long>(header), p + at + header,
                       static_cast<long>(body)};
        ogg_page_checksum_set(&check);
        if (Word(copy.data() + 22) != Word(p + at + 22))
            continue;
        pages.push_back(
            ogg_page{p + at, static_cast<long>(header), p + at + header, static_cast<long>(body)});
        if (!overlapping)
            at += header + body - 1;
    }
    return pages;
}

// Whether a valid page starts inside another: no real file holds such pages (the odds are those
// of a matching checksum), but the fuzzer learns checksums from the page checks it runs through.
// Which of the two is the page is then a matter of where a search starts, and the writers start
// at the link boundaries, which the packet comparison does not know.
bool HasNestedPages(std::string& bytes) {
    const std::vector<ogg_page> pages = ValidPages(bytes, 0, true);
    for (size_t i = 1; i < pages.size(); ++i) {
        if (pages[i].header < pages[i - 1].body + pages[i - 1].body_len)
            return true;
    }
    return false;
}

// The packets of each logical stream (by serial number) from the valid pages at and after
// `start`, in file order; the first `skipped` packets of the first page's stream are left out.
// Holes in a stream are not marked: the rebuild may renumber the pages after the headers.
std::map<int, std::vector<std::string>> StreamPackets(std::string bytes, size_t start,
                                                      int skipped) {
    std::map<int, std::vector<std::string>> packets;
    std::map<int, ogg_stream_state> streams;
    std::optional<int> first;
    for (ogg_page& page : ValidPages(bytes, start)) {
        const int serial = ogg_page_serialno(&page);
        if (!first)
            first = serial;
        auto [stream, added] = streams.try_emplace(serial);
        if (added)
            ogg_stream_init(&stream->second, serial);
        ogg_stream_pagein(&stream->second, &page);
        ogg_packet packet;
        for (int out; (out = ogg_stream_packetout(&stream->second, &packet)) != 0;) {
            if (out < 0)
                continue;
            if (serial == *first && skipped > 0) {
                --skipped;
                continue;
            }
            packets[serial].emplace_back(reinterpret_cast<const char*>(packet.packet),
                                         static_cast<size_t>(packet.bytes));
        }
    }
    for (auto& [serial, stream] : streams) ogg_stream_clear(&stream);
    return packets;
}

void RunUpdater(const char* path, bool in_file, velora_io::abort_callback& abort) {
    auto target = std::make_shared<stream_io::file_fs>();
    target->open(path, stream_io::file_fs::open_mode_write_existing, abort);
    auto cached = stream_io::file_cached::g_create(target, abort, 4096);
    OggTagUpdaterCore core;
    if (in_file)
        core.set_in_memory_link_limit(0);
    core.open(cached, OggTagUpdaterCore::open_mode_seekable, abort);
    meta_data::SMetaData_v2 record;
    record.MetaSet("TITLE", kTitle);
    const meta_data::SMetaDataStoreDummy no_store;
    any_codec_updater updater;
    core.run(path, record, updater, no_store, abort);
    cached->close();
}

}  // namespace

// libvorbisfile 1.3.7 loses a serial-number list, and at times a whole stream's headers, when a
// later link is damaged (ov_open fails; ov_clear cannot reach them), and opusfile 0.12 loses
// comment arrays inside op_open_callbacks on some damaged links (the leaked blocks come from
// opus_tags_parse; the decoder itself is freed). Not ours to fix: leaks allocated through
// libvorbisfile, or inside opus_tags_parse, are suppressed; every other leak counts (a decoder
// the engine failed to free would still show). The suppression needs whole stacks (the fast
// unwinder stops in the uninstrumented libraries).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile.so\nleak:opus_tags_parse\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velora_io::abort_callback_impl abort;
    const velora_fuzz::ShmFile file("ogg", ".ogg", data, size);

    // Every write below may change the comment packet only: every other packet of every stream
    // stays. Compared from the first page on: the bytes before it are copied as they are, and
    // the rewritten pages after them may complete a damaged page that starts there.
    std::string input(reinterpret_cast<const char*>(data), size);
    const std::vector<ogg_page> pages = ValidPages(input, 0);
    const size_t start =
        pages.empty()
            ? 0
            : static_cast<size_t>(pages[0].header - reinterpret_cast<unsigned char*>(input.data()));
    const auto packets = StreamPackets(input, start, 2);
    // The Vorbis writer writes pages only, the bytes before the first page are not among them.
    const bool opus = ogg_file::HoldsOpus(file.path(), abort);
    const bool nested = HasNestedPages(input);
    auto require_packets_kept = [&](size_t written_start) {
        if (!nested && StreamPackets(file.Read(), written_start, 2) != packets)
            std::abort();  // the write lost or changed audio packets
    };

    SOggFile handler;
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    // ReadData's two steps, so that the result of the tag read is known.
    const bool tags_read = handler.ReadTag(file.path(), 0, record, -1, store, abort) == 1;
    const int header_read = handler.ReadHeader(file.path(), 0, record, abort);

    // After a tag read, vorbisfile is handed the header pages rebuilt without the comments; the
    // stream information must be what a header read on its own finds in the file.
    meta_data::SMetaData_v2 header_only;
    if (SOggFile().ReadHeader(file.path(), 0, header_only, abort) != header_read)
        std::abort();
    for (const char* field : {"samplerate", "length_seconds", "mode", "bitrate", "tool"}) {
        const char* kept = record.InfoGet(field);
        const char* alone = header_only.InfoGet(field);
        if (header_read == 1 && (kept == nullptr) != (alone == nullptr))
            std::abort();
        if (header_read == 1 && kept != nullptr && std::strcmp(kept, alone) != 0)
            std::abort();
    }

    // The record read (covers included, from the store) with one field changed.
    record.MetaSet("TITLE", kTitle);
    if (handler.WriteTag(file.path(), 0, record, -1, store, abort) == kAudioFileDone) {
        require_packets_kept(opus ? start : 0);
        meta_data::SMetaData_v2 reread;
        meta_data::SMetaDataInMemoryStore reread_store;
        if (tags_read && (handler.ReadTag(file.path(), 0, reread, -1, reread_store, abort) != 1 ||
                          std::strcmp(reread.MetaGet("TITLE", 0), kTitle) != 0)) {
            std::abort();  // the save left a tag that does not read back
        }
    }

    file.Write(data, size);
    bool updated = false;
    velora_fuzz::RunExpectingCleanFailure([&] {
        RunUpdater(file.path(), size % 2 == 1, abort);
        updated = true;
    });
    if (updated)
        require_packets_kept(start);
    return 0;
}
