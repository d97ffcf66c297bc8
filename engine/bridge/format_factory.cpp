// The handler table. To plug a handler in, include its header and replace nullptr in its rows
// by &make_handler<TheHandler>.
#include "bridge/format_factory.h"

#include <cstring>

#include "core/pfc_path.h"
#include "core/utf8.h"
#include "formats/aif_file.h"
#include "formats/dsf_file.h"
#include "formats/flac_file.h"
#include "formats/mp3_file.h"
#include "formats/mpc_file.h"
#include "formats/ogg_file.h"
#include "formats/opus_file.h"
#include "formats/wav_file.h"
#include "formats/wavpack_file.h"
#include "mp4/mp4_file.h"

namespace {

// One instantiation per handler type gives the table a plain function pointer that builds a
// default-constructed handler, which lets the table itself be constexpr.
template <typename Handler>
std::unique_ptr<IAudioFile> make_handler() {
    return std::make_unique<Handler>();
}

// Extensions with their dot, lower case, compared byte for byte in this order.
constexpr format_handler_row kHandlers[] = {
    {".mp3", "SMp3File2", &make_handler<SMp3File2>},
    {".mp2", "SMp3File2", &make_handler<SMp3File2>},
    {".mp1", "SMp3File2", &make_handler<SMp3File2>},
    {".mp4", "SMp4File", &make_handler<SMp4File>},
    {".m4a", "SMp4File", &make_handler<SMp4File>},
    {".m4b", "SMp4File", &make_handler<SMp4File>},
    {".m4v", "SMp4File", &make_handler<SMp4File>},
    {".m4r", "SMp4File", &make_handler<SMp4File>},
    {".mpc", "SMpcFile", &make_handler<SMpcFile>},
    {".mp+", "SMpcFile", &make_handler<SMpcFile>},
    {".flac", "SFlacFile", &make_handler<SFlacFile>},
    {".flc", "SFlacFile", &make_handler<SFlacFile>},
    {".ogg", "SOggFile", &make_handler<SOggFile>},
    {".oga", "SOggFile", &make_handler<SOggFile>},
    {".opus", "SOpusFile", &make_handler<SOpusFile>},
    {".wav", "SWavFile", &make_handler<SWavFile>},
    {".wv", "SWavPackFile", &make_handler<SWavPackFile>},
    {".aif", "SAifFile", &make_handler<SAifFile>},
    {".aifc", "SAifFile", &make_handler<SAifFile>},
    {".aiff", "SAifFile", &make_handler<SAifFile>},
    {".dsf", "SDsfFile", &make_handler<SDsfFile>},
};

}  // namespace

// A view over the static table; its rows live for the whole program, so the spans and row pointers
// handed out never dangle.
std::span<const format_handler_row> FormatHandlerTable() { return kHandlers; }

// A null path counts as the empty one. The extension is lowered before the byte-for-byte compare,
// so a path ending in .FLAC matches the .flac row; a path with no extension, or one whose lowered
// extension is in no row, gives null.
const format_handler_row* FindFormatHandler(const char* path) {
    const pfc::stringLite extension = pfc::string_extension(path ? path : "");
    if (extension.is_empty()) return nullptr;
    const pfc::string_lower lower(extension);
    for (const auto& row : kHandlers) {
        if (std::strcmp(row.extension, lower.get_ptr()) == 0) return &row;
    }
    return nullptr;
}

std::unique_ptr<IAudioFile> FormatFactory(const char* path) {
    const format_handler_row* row = FindFormatHandler(path);
    // Null both for an unknown extension and for a row whose create pointer is null, so callers
    // cannot tell the two apart.
    if (row == nullptr || row->create == nullptr) return nullptr;
    return row->create();
}
