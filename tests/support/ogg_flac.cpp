/*
 * Encodes a short mono tone into an Ogg FLAC file with libFLAC's stream encoder, carrying one
 * Vorbis comment block built from the given pairs. The steps run in a fixed order: configure,
 * attach the block, initialise on the path, feed samples, finish; the metadata must be set before
 * init. ok collects each step's result, and the encoder and the block are freed on every path that
 * created them.
 */
#include "support/ogg_flac.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdint>

namespace velora_test {

bool write_ogg_flac(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& comments) {
    // A libFLAC built without Ogg support answers false here, before any object is made.
    if (!FLAC_API_SUPPORTS_OGG_FLAC)
        return false;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr)
        return false;
    constexpr unsigned rate = 8000;
    FLAC__stream_encoder_set_channels(encoder, 1);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, rate);
    FLAC__stream_encoder_set_ogg_serial_number(encoder, 0x564C);

    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    // Once ok is false the && short-circuits, so later entries are skipped though the loop runs to
    // its end; with copy false the block takes over each entry's storage.
    bool ok = block != nullptr;
    for (const auto& [name, value] : comments) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        ok = ok &&
             FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                            value.c_str()) &&
             FLAC__metadata_object_vorbiscomment_append_comment(block, entry, false);
    }
    FLAC__StreamMetadata* blocks[] = {block};
    ok = ok && FLAC__stream_encoder_set_metadata(encoder, blocks, 1) &&
         FLAC__stream_encoder_init_ogg_file(encoder, path.c_str(), nullptr, nullptr) ==
             FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (ok) {
        // Half a second of a 440 Hz tone.
        std::vector<FLAC__int32> samples(rate / 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = FLAC__int32(8000 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
        ok = FLAC__stream_encoder_process_interleaved(encoder, samples.data(),
                                                      unsigned(samples.size()));
        // finish runs even after a failed process call so the file is closed; either failure
        // leaves ok false.
        ok = FLAC__stream_encoder_finish(encoder) && ok;
    }
    FLAC__stream_encoder_delete(encoder);
    if (block != nullptr)
        FLAC__metadata_object_delete(block);
    return ok;
}

}  // namespace velora_test
