#include "mp4/mp4_layout.h"

#include <memory>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/relayout.h"
#include "mp4/mp4_reader.h"

namespace mp4_layout {

audio_layout::layout LocateMp4(stream_io::file& file, velora_io::abort_callback& abort) {
    SMp4Reader reader(std::shared_ptr<stream_io::file>(std::shared_ptr<void>(), &file));
    const std::vector<lib4pm::box_record> boxes = lib4pm::ListTopLevelBoxes(reader);
    std::vector<audio_layout::range> audio;
    for (const lib4pm::box_record& box : boxes) {
        if (box.type != lib4pm::fourcc("mdat"))
            continue;
        // A size of 1 announces the 64-bit size behind the type; the opaque tail is a box of
        // size 0, whose header is 8 bytes.
        std::uint8_t size[4] = {};
        file.seek(box.source_offset, abort);
        file.read_object(size, sizeof size, abort);
        const bool large =
            !box.opaque && size[0] == 0 && size[1] == 0 && size[2] == 0 && size[3] == 1;
        const std::uint64_t header = large ? 16 : 8;
        if (box.size > header)
            audio.push_back({box.source_offset + header, box.size - header, 0});
    }
    if (audio.empty())
        throw stream_io::exception_io_data();
    return audio_layout::PlainLayout(reader.get_size(), std::move(audio));
}

}  // namespace mp4_layout
