/*
 * Handles AIFF files through a big-endian chunk file. Reading tags passes every ID3v2-named chunk
 * to the ID3v2 reader. Reading the header takes the first COMM and SSND chunks and derives mode,
 * codec, bitrate, length and sample rate from them. Removing and writing tags go through
 * EditChunkFile, with IsTagChunk choosing the chunks to replace. Each entry point rethrows
 * std::bad_alloc; any other exception is logged and turns into kAudioFileFailed, after the file is
 * closed when it was opened.
 */
#include "formats/aif_file.h"

#include "core/log.h"
#include "formats/id3v2_chunk.h"
#include "formats/riff_chunk_file.h"

#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace {

constexpr bool iff_little_endian = false;
constexpr char default_id3_chunk_name[] = "ID3 ";
// Channels (2 bytes), frame count (4), bits per sample (2) and the 10-byte extended sample rate
// add up to 18.
constexpr size_t comm_minimum_size = 18;
// In AIFC, the four-byte compression type follows the rate, and a length-prefixed compression name
// follows the type.
constexpr size_t comm_compression_offset = 18;
constexpr size_t comm_compression_name_offset = 22;

uint16_t U16(const std::vector<uint8_t>& data, size_t offset) {
    return uint16_t(data[offset] << 8 | data[offset + 1]);
}

uint32_t U32(const std::vector<uint8_t>& data, size_t offset) {
    return uint32_t(data[offset]) << 24 | uint32_t(data[offset + 1]) << 16 |
           uint32_t(data[offset + 2]) << 8 | uint32_t(data[offset + 3]);
}

// Compares exactly four bytes. A null type, meaning a plain AIFF COMM chunk, gives "PCM".
const char* CodecName(const char* compression_type) {
    if (compression_type != nullptr) {
        for (const TAifCodecName& row : aif_codec_names) {
            if (std::memcmp(row.compression_type, compression_type, 4) == 0)
                return row.codec;
        }
    }
    return "PCM";
}

// Other channel counts are written into scratch, so the returned pointer is valid only while
// scratch lives and stays unchanged.
const char* ModeName(unsigned channels, std::string& scratch) {
    if (channels == 1)
        return "Mono";
    if (channels == 2)
        return "Stereo";
    scratch = std::to_string(channels);
    return scratch.c_str();
}

bool IsTagChunk(SRiffChunkFile& file, uint32_t index) {
    return IsID3v2ChunkName(file.GetChunkName(index));
}

// A real number truncated to a whole one; a damaged sample rate can make values that no 64-bit
// integer holds (or infinities), and those give 0.
int64_t WholeNumber(double value) {
    // Stays below 2^63 (about 9.22e18), so the cast is always defined.
    constexpr double limit = 9.2e18;
    return std::isfinite(value) && std::fabs(value) < limit ? static_cast<int64_t>(value) : 0;
}

}  // namespace

double ReadExtended80(const uint8_t bytes[10]) {
    // A 15-bit exponent and a 64-bit mantissa with an explicit integer bit, so value = mantissa ×
    // 2^(exponent − 16383 − 63). For 44100 Hz the exponent is 0x400E (16398) and the mantissa is
    // 0xAC44 × 2^48, which gives 0xAC44 = 44100.
    const int exponent = (bytes[0] & 0x7F) << 8 | bytes[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | bytes[i];
    if (exponent == 0x7FFF || (exponent == 0 && mantissa == 0))
        return 0.0;
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16446);
    return (bytes[0] & 0x80) ? -value : value;
}

VLAudioFileResult SAifFile::ReadData(const char* path, std::uint32_t subsong,
                                     meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    // The result of ReadTag is ignored, so a failed tag read does not fail ReadData; only the
    // header result is returned.
    ReadTag(path, subsong, meta, tag_types, store, abort);
    return ReadHeader(path, subsong, meta, abort);
}

VLAudioFileResult SAifFile::ReadTag(const char* path, std::uint32_t, meta_data::IMetaData_v2& meta,
                                    std::int64_t, meta_data::IMetaDataStore& store,
                                    velora_io::abort_callback& abort) {
    // Kept optional so the catch block closes the file only when it was opened.
    std::optional<SRiffChunkFile> file;
    try {
        file.emplace(path, SRiffChunkFile::open_read, iff_little_endian, abort);
        for (uint32_t i = 0; i < file->GetChunkCount(); ++i) {
            if (IsID3v2ChunkName(file->GetChunkName(i)))
                ReadID3v2Chunk(*file, i, meta, store);
        }
        file->Close();
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Exception at reading AIF metadata from '%s': %s.", path, e.what());
        if (file)
            file->Close();
        return kAudioFileFailed;
    }
}

VLAudioFileResult SAifFile::ReadHeader(const char* path, std::uint32_t,
                                       meta_data::IMetaData_v2& meta,
                                       velora_io::abort_callback& abort) {
    std::optional<SRiffChunkFile> file;
    try {
        file.emplace(path, SRiffChunkFile::open_read, iff_little_endian, abort);
        std::vector<uint8_t> comm;
        uint64_t sound_size = 0;
        for (uint32_t i = 0; i < file->GetChunkCount(); ++i) {
            const std::string name = file->GetChunkName(i);
            // Only the first COMM and the first SSND count; later duplicates are ignored.
            if (name == "COMM" && comm.empty()) {
                comm = file->ReadChunkData(i);
            } else if (name == "SSND" && sound_size == 0) {
                // The pad flag adds the pad byte that follows an odd-sized chunk.
                sound_size = file->GetChunkSize(i) + file->GetChunkPadFlag(i);
            }
        }
        // Both chunks are required; a missing or short COMM, or an empty SSND, is a bad stream,
        // not a failure.
        if (comm.size() < comm_minimum_size || sound_size == 0) {
            file->Close();
            return kAudioFileBadStream;
        }
        const unsigned channels = U16(comm, 0);
        const uint32_t frames = U32(comm, 2);
        const unsigned bits = U16(comm, 6);
        double rate = ReadExtended80(comm.data() + 8);
        // Rounds rates of 1 and above to the nearest whole number, so 44099.6 becomes 44100.
        if (rate >= 1.0)
            rate = std::floor(rate + 0.5);

        int64_t length_ms = 0;
        int64_t bitrate = 0;
        if (frames != 0 && rate > 0) {
            // Duration is in milliseconds, so the bitrate comes out in kbit/s. For 441000 frames
            // at 44100 Hz it is 10000 ms, and 1764008 sound bytes give 1764008 × 8 / 10000 + 0.5,
            // which truncates to 1411.
            const double duration = double(frames) * 1000.0 / rate;
            length_ms = WholeNumber(duration + 0.5);
            bitrate = WholeNumber(double(sound_size) * 8.0 / duration + 0.5);
        }
        const char* compression_type = nullptr;
        // Only when the name's length byte at offset 22 exists is the chunk treated as AIFC.
        if (comm.size() > comm_compression_name_offset) {
            compression_type = reinterpret_cast<const char*>(comm.data() + comm_compression_offset);
            // The compression name (a length byte and the text) must be complete.
            const size_t name_length = comm[comm_compression_name_offset];
            // A name of length 14 needs 22 + 1 + 14 = 37 bytes of COMM.
            if (comm_compression_name_offset + 1 + name_length > comm.size()) {
                throw stream_io::exception_io_data_truncation();
            }
        }
        file->Close();

        std::string scratch;
        meta.InfoSet("mode", ModeName(channels, scratch));
        meta.InfoSet("codec", CodecName(compression_type));
        meta.InfoSet("vbr", "CBR");
        meta.InfoSetInt("bitrate", bitrate);
        // The length is passed in whole seconds, truncated, so 9999 ms becomes 9.
        meta.InfoSetLength(length_ms / 1000);
        meta.InfoSetInt("bitspersample", bits);
        meta.InfoSetInt("samplerate", WholeNumber(std::round(rate)));
        meta.InfoSet("subsong", "0");
        meta.InfoSet("subsong_count", "1");
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Exception at reading AIF header from '%s': %s.", path, e.what());
        // Only exceptions of the exception_io_data family add an error note to "tag_read"; all
        // others are only logged.
        if (dynamic_cast<const stream_io::exception_io_data*>(&e)) {
            meta.InfoAppend("tag_read", (std::string("ERROR: ") + e.what()).c_str(), " ");
        }
        if (file)
            file->Close();
        return kAudioFileFailed;
    }
}

VLAudioFileResult SAifFile::RemoveTag(const char* path, std::uint32_t, std::int64_t,
                                      velora_io::abort_callback& abort) {
    try {
        // No preparation step is needed; the edit only drops the ID3 chunks that IsTagChunk
        // selects.
        riff_chunk_file::EditChunkFile(
            path, iff_little_endian, abort, IsTagChunk, [](SRiffChunkFile&) {}, RemoveID3v2Chunks);
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Exception at removing AIF metadata from '%s': %s.", path, e.what());
        return kAudioFileFailed;
    }
}

VLAudioFileResult SAifFile::WriteTag(const char* path, std::uint32_t,
                                     const meta_data::IMetaData_v2& meta, std::int64_t,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    try {
        TID3v2ChunkUpdate id3;
        // edit uses the id3 that prepare fills in, so prepare must run before edit.
        const auto prepare = [&](SRiffChunkFile& file) {
            id3 = RenderID3v2Chunk(file, meta, store, default_id3_chunk_name);
        };
        const auto edit = [&](SRiffChunkFile& file) {
            file.ReserveGrowth(8 + id3.bytes.size() + 2);
            PlaceID3v2Chunk(file, id3);
        };
        riff_chunk_file::EditChunkFile(path, iff_little_endian, abort, IsTagChunk, prepare, edit);
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Exception at writing AIF metadata to '%s': %s.", path, e.what());
        return kAudioFileFailed;
    }
}
