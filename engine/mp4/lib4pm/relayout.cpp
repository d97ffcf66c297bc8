#include "mp4/lib4pm/relayout.h"

#include <algorithm>
#include <new>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/writers.h"

namespace lib4pm {

namespace {

constexpr char kMalformed[] = "malformed file, cannot update tags";

// Top-level boxes that only fragmented files have. Their offsets (fragment data offsets, segment
// references, the random-access index) are not in "stco" or "co64" and would not move along.
constexpr uint32_t kFragmentBoxes[] = {fourcc("moof"), fourcc("mfra"), fourcc("sidx"),
                                       fourcc("ssix"), fourcc("styp")};

bool is_reusable(const box_record& box) {
    return !box.opaque && (box.type == fourcc("free") || box.type == fourcc("moov"));
}

void write_type(stream_writer& writer, uint32_t type) {
    writer.write(&type, 4);
}

void write_zero_bytes(stream_writer& writer, uint64_t n) {
    static const uint8_t zeros[64 * 1024] = {};
    while (n > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, sizeof zeros));
        writer.write(zeros, piece);
        n -= piece;
    }
}

// The largest run of "free" and "moov" boxes in front of a box that follows "ftyp" (anywhere
// when there is none) and comes no later than the first "mdat" or "moof".
struct room {
    uint64_t start = 0;
    uint64_t size = 0;
    uint64_t anchor = relayout::none;  // source offset of the box the room lies in front of
    uint64_t reusable = 0;             // all "free" and "moov" space met up to there
};

room FindRoom(const std::vector<box_record>& boxes) {
    if (boxes.empty())
        throw exception(kMalformed);
    bool after_ftyp = std::none_of(boxes.begin(), boxes.end(), [](const box_record& box) {
        return box.type == fourcc("ftyp");
    });
    room best;
    uint64_t end = 0;
    for (const box_record& box : boxes) {
        assert_true(box.source_offset >= end);
        if (is_reusable(box)) {
            best.reusable += box.size;
            continue;
        }
        if (after_ftyp) {
            const uint64_t gap = box.source_offset - end;
            if (best.anchor == relayout::none || gap > best.size) {
                best.start = end;
                best.size = gap;
                best.anchor = box.source_offset;
            }
        }
        if (box.type == fourcc("mdat") || box.type == fourcc("moof"))
            break;
        if (box.type == fourcc("ftyp"))
            after_ftyp = true;
        end = box.source_offset + box.size;
    }
    if (best.anchor == relayout::none)
        throw exception(kMalformed);
    return best;
}

uint64_t end_of(const box_record& box) {
    return box.source_offset + box.size;
}

void UpdateInPlace(mp4file* model, file_reader_writer& file, const std::vector<box_record>& boxes,
                   const room& gap, const uint8_t* payload, size_t payload_size) {
    const uint64_t needed = MovieBoxSize(payload_size);
    const uint32_t free_type = fourcc("free");
    for (const box_record& box : boxes) {
        if (box.opaque || box.type != fourcc("moov"))
            continue;
        assert_true(box.size >= 8);
        file.seek(box.source_offset + 4);
        file.write(&free_type, 4);
    }
    file.seek(gap.start);
    write_movie_box(file, payload, payload_size);
    if (gap.size > needed)
        write_free_box(file, gap.size - needed);

    // Only the "free" and former "moov" boxes behind the last other box go; the walk listed
    // every byte up to the end of the file, so nothing else lies there.
    uint64_t kept_end = 0;
    for (const box_record& box : boxes) {
        if (!is_reusable(box))
            kept_end = end_of(box);
    }
    kept_end = std::max(kept_end, gap.start + gap.size);
    if (kept_end < file.get_size())
        file.set_size(kept_end);

    if (model) {
        model->moov_offset = gap.start;
        model->moov_size = needed;
        model->scanned_size = file.get_size();
        model->file_size = file.get_size();
    }
}

// The kept boxes with their new offsets, the new movie box and its padding in front of the
// anchor.
std::vector<box_record> PlanRewrite(const std::vector<box_record>& boxes, uint64_t anchor,
                                    uint64_t movie_size, uint64_t& movie_offset) {
    std::vector<box_record> plan;
    uint64_t running = 0;
    for (const box_record& box : boxes) {
        if (is_reusable(box))
            continue;
        if (box.source_offset == anchor) {
            movie_offset = running;
            plan.push_back({fourcc("moov"), relayout::none, movie_size, running, false});
            running += movie_size;
            plan.push_back({fourcc("free"), relayout::none, relayout::padding, running, false});
            running += relayout::padding;
        }
        box_record kept = box;
        kept.new_offset = running;
        running += box.size;
        plan.push_back(kept);
    }
    return plan;
}

file_reader_writer& Rewrite(mp4file* model, file_reader_writer& file, temporary_file_server& server,
                            const std::vector<box_record>& boxes, const room& gap,
                            const uint8_t* payload, size_t payload_size) {
    const uint64_t needed = MovieBoxSize(payload_size);
    uint64_t movie_offset = relayout::none;
    const std::vector<box_record> plan = PlanRewrite(boxes, gap.anchor, needed, movie_offset);
    assert_true(movie_offset != relayout::none);

    std::vector<uint8_t> remapped(payload, payload + payload_size);
    RemapChunkOffsetTables(remapped, plan);
    // The model's offsets are remapped before anything is written, so that an offset that
    // cannot move fails the update while the output is still untouched.
    std::vector<std::vector<uint64_t>> track_offsets;
    if (model) {
        for (const auto& track : model->tracks) {
            std::vector<uint64_t> offsets = track->chunk_offsets;
            for (uint64_t& offset : offsets) offset = RemapOffset(plan, offset);
            track_offsets.push_back(std::move(offsets));
        }
    }

    file_reader_writer& out = server.get_temporary_file();
    out.seek(0);
    out.set_size(0);
    for (const box_record& box : plan) {
        assert_true(out.get_position() == box.new_offset);
        if (box.source_offset != relayout::none) {
            file.seek(box.source_offset);
            copy_into_file(file, out, box.size);
        } else if (box.type == fourcc("free")) {
            write_free_box(out, box.size);
        } else if (box.type == fourcc("moov")) {
            assert_true(box.size == needed);
            write_movie_box(out, remapped.data(), remapped.size());
        } else {
            assert_true(false);
        }
    }

    if (model) {
        model->moov_offset = movie_offset;
        model->moov_size = needed;
        model->scanned_size = plan.back().new_offset + plan.back().size;
        model->file_size = model->scanned_size;
        for (size_t i = 0; i < model->tracks.size(); ++i)
            model->tracks[i]->chunk_offsets = std::move(track_offsets[i]);
    }
    return out;
}

// Remaps the entries of one chunk-offset table in place; `width` is 4 ("stco") or 8 ("co64").
void RemapTable(uint8_t* table, uint64_t size, unsigned width,
                const std::vector<box_record>& boxes) {
    if (size < 8)
        throw exception("invalid stco atom");
    const uint64_t count = load_be32(table + 4);
    if (count > (size - 8) / width)
        throw exception("invalid stco atom");
    uint8_t* entry = table + 8;
    for (uint64_t i = 0; i < count; ++i, entry += width) {
        uint64_t offset = 0;
        for (unsigned b = 0; b < width; ++b) offset = (offset << 8) | entry[b];
        uint64_t moved = RemapOffset(boxes, offset);
        if (width == 4)
            moved = check_u32(moved);
        for (unsigned b = 0; b < width; ++b)
            entry[b] = static_cast<uint8_t>(moved >> (8 * (width - 1 - b)));
    }
}

// Walks the boxes between start and end of the payload, descending along the path to the
// chunk-offset tables.
void RemapWithin(std::vector<uint8_t>& payload, uint64_t start, uint64_t end, int depth,
                 const std::vector<box_record>& boxes) {
    static const uint32_t kPath[] = {fourcc("trak"), fourcc("mdia"), fourcc("minf"),
                                     fourcc("stbl")};
    uint64_t position = start;
    while (position < end) {
        stream_reader_mem reader(payload.data() + position, static_cast<size_t>(end - position));
        const box_header header = BoxHeaderRead(reader, end - position, 0);
        const uint64_t child = position + header.header_size;
        if (depth < 4 && header.type == kPath[depth]) {
            RemapWithin(payload, child, child + header.payload_size, depth + 1, boxes);
        } else if (depth == 4 && header.type == fourcc("stco")) {
            RemapTable(payload.data() + child, header.payload_size, 4, boxes);
        } else if (depth == 4 && header.type == fourcc("co64")) {
            RemapTable(payload.data() + child, header.payload_size, 8, boxes);
        }
        position = child + header.payload_size;
    }
}

}  // namespace

std::vector<box_record> ListTopLevelBoxes(file_reader& file) {
    std::vector<box_record> boxes;
    file.seek(0);
    const uint64_t file_size = file.get_size();
    uint64_t end = 0;
    box_header header;
    while (BoxHeaderTryRead(file, header_flag::trailing_tag_guard, header)) {
        box_record box;
        box.type = header.type;
        box.source_offset = file.get_position() - header.header_size;
        box.size = header.header_size + header.payload_size;
        file.skip_object(header.payload_size);
        end = end_of(box);
        boxes.push_back(box);
    }
    if (end < file_size) {
        box_record tail;
        tail.source_offset = end;
        tail.size = file_size - end;
        tail.opaque = true;
        // A last box of size 0 runs to the end of the file: it keeps its type, so that a last
        // "mdat" of that kind still ends the search for room.
        uint8_t bytes[8];
        file.seek(end);
        if (file.read(bytes, 8) == 8 && load_be32(bytes) == 0)
            tail.type = fourcc_from_bytes(bytes + 4);
        boxes.push_back(tail);
    }
    return boxes;
}

bool IsFragmentedLayout(const std::vector<box_record>& boxes) {
    return std::any_of(boxes.begin(), boxes.end(), [](const box_record& box) {
        return std::find(std::begin(kFragmentBoxes), std::end(kFragmentBoxes), box.type) !=
               std::end(kFragmentBoxes);
    });
}

uint64_t MovieBoxSize(uint64_t payload_size) {
    return payload_size + 8 < (uint64_t{1} << 31) ? payload_size + 8 : payload_size + 16;
}

void write_movie_box(stream_writer& writer, const uint8_t* payload, size_t payload_size) {
    const uint64_t size = MovieBoxSize(payload_size);
    if (size == uint64_t{payload_size} + 8) {
        write_u32(writer, size);
        write_type(writer, fourcc("moov"));
    } else {
        write_u32(writer, 1);
        write_type(writer, fourcc("moov"));
        write_u64(writer, size);
    }
    if (payload_size > 0)
        writer.write(payload, payload_size);
}

void write_free_box(stream_writer& writer, uint64_t size) {
    assert_true(size >= 8);
    if (size <= (uint64_t{1} << 31)) {
        write_u32(writer, size);
        write_type(writer, fourcc("free"));
        write_zero_bytes(writer, size - 8);
    } else {
        write_u32(writer, 1);
        write_type(writer, fourcc("free"));
        write_u64(writer, size);
        write_zero_bytes(writer, size - 16);
    }
}

uint64_t RemapOffset(const std::vector<box_record>& boxes, uint64_t offset) {
    for (const box_record& box : boxes) {
        if (box.source_offset == relayout::none)
            continue;
        if (box.source_offset <= offset && offset - box.source_offset < box.size) {
            assert_true(box.new_offset != relayout::none);
            return offset - box.source_offset + box.new_offset;
        }
    }
    throw exception("could not remap stco entry");
}

void RemapChunkOffsetTables(std::vector<uint8_t>& payload, const std::vector<box_record>& boxes) {
    RemapWithin(payload, 0, payload.size(), 0, boxes);
}

file_reader_writer* Mp4MoovUpdate(mp4file* model, file_reader_writer& file,
                                  temporary_file_server& server, const uint8_t* payload,
                                  size_t payload_size) {
    const uint64_t needed = MovieBoxSize(payload_size);
    const std::vector<box_record> boxes = ListTopLevelBoxes(file);
    const room gap = FindRoom(boxes);
    const bool fragmented = IsFragmentedLayout(boxes);
    const bool fits = gap.size == needed || gap.size >= needed + 8;
    // A fragmented file cannot be rewritten, so there any fitting room is used, however large.
    if (fits && (fragmented || gap.reusable <= needed + relayout::slack_limit)) {
        UpdateInPlace(model, file, boxes, gap, payload, payload_size);
        return nullptr;
    }
    if (fragmented)
        throw exception(
            "fragmented file without room for the new tags in front of its media data, cannot "
            "update tags");
    return &Rewrite(model, file, server, boxes, gap, payload, payload_size);
}

}  // namespace lib4pm
