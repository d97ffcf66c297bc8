/*
 * Rewrites the "moov" box when tags are written. Mp4TagWrite first runs Mp4TagWritePrepare, which
 * decides which tag stores are present and fills them. It then reads "moov" from its recorded
 * offset and has Mp4MoovRebuild copy each child. Tracks are rebuilt down to their sample tables,
 * where padding boxes inside sample entries and all-zero composition offsets of audio tracks are
 * dropped. The "udta" children that Mp4UdtaBuild writes again are taken out, and the other "udta"
 * children are kept. The preparation must come first, because Mp4UdtaBuild reads the presence
 * flags and the chapter list that it sets.
 */
#include "mp4/lib4pm/moov_rebuild.h"

#include <new>
#include <optional>
#include <set>
#include <vector>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/ilst_writer.h"
#include "mp4/lib4pm/nero.h"
#include "mp4/lib4pm/track.h"
#include "mp4/lib4pm/writers.h"

namespace lib4pm {

namespace {

using bytes_t = std::vector<uint8_t>;

// Sample-entry fields in front of the child boxes.
constexpr uint64_t kVisualEntryFields = 78;
constexpr uint64_t kAudioEntryFields = 28;
// Position of the sound-description version inside the audio sample-entry fields.
constexpr size_t kSoundVersionOffset = 8;

bytes_t read_payload(stream_reader& reader, uint64_t size) {
    // A payload of 2 GiB or more is refused before any memory is allocated, so a damaged size
    // cannot ask for a huge buffer.
    if (size >= (uint64_t{1} << 31))
        throw std::bad_alloc();
    bytes_t bytes(static_cast<size_t>(size));
    // An empty payload is not read at all, so no read is asked of a vector without storage.
    if (!bytes.empty())
        reader.read_object(bytes.data(), bytes.size());
    return bytes;
}

// The whole payload is held in memory, so every copied box is subject to read_payload's size
// limit.
void copy_box(stream_reader& reader, uint32_t type, uint64_t size, stream_writer& out) {
    const bytes_t payload = read_payload(reader, size);
    write_box(out, type, payload.data(), payload.size());
}

bool is_padding_box(uint32_t type) {
    return type == fourcc("free") || type == fourcc("skip");
}

// The sample entry's fixed fields, then its child boxes without "free" and "skip". Raises when
// the children cannot be walked.
void rebuild_entry_children(const uint8_t* payload, uint64_t size, uint64_t fields,
                            stream_writer& out) {
    // The caller has checked that size is at least fields, so these fixed bytes lie inside the
    // payload and are copied as they are.
    out.write(payload, static_cast<size_t>(fields));
    stream_reader_mem reader(payload + fields, static_cast<size_t>(size - fields));
    uint64_t consumed = fields;
    while (consumed < size) {
        // A child that overruns the entry raises here, and rebuild_sample_entry then copies the
        // entry unchanged.
        const box_header header = BoxHeaderRead(reader, size - consumed, 0);
        // The child's bytes are taken in place from the payload; the reader only skips over them.
        const uint8_t* child = payload + consumed + header.header_size;
        reader.skip_object(header.payload_size);
        if (!is_padding_box(header.type))
            write_box(out, header.type, child, static_cast<size_t>(header.payload_size));
        consumed += header.header_size + header.payload_size;
    }
}

// Visual and audio entries lose their padding boxes; every other entry, and one whose layout
// is not the plain one (QuickTime sound descriptions of version 1 and 2 carry more fields in
// front of their children) or whose children cannot be walked, is copied as it is.
void rebuild_sample_entry(uint32_t type, const uint8_t* payload, uint64_t size,
                          stream_writer& out) {
    const uint32_t kind = sample_kind_of(type);
    uint64_t fields = 0;
    if (kind_is_video(kind))
        fields = kVisualEntryFields;
    else if (kind_is_audio_not_amr(kind))
        fields = kAudioEntryFields;
    // The sound-description version sits in the two bytes at offset 8. For example, an audio entry
    // whose bytes 8 and 9 are 0 and 1 is not plain and is copied whole. Since size is at least 28,
    // both bytes lie within the payload.
    const bool plain = fields > 0 && size >= fields &&
                       (fields != kAudioEntryFields || (payload[kSoundVersionOffset] == 0 &&
                                                        payload[kSoundVersionOffset + 1] == 0));
    if (plain) {
        // The entry is built in its own buffer, so a failure part way through leaves out untouched
        // for the plain copy below.
        membuffer entry;
        try {
            rebuild_entry_children(payload, size, fields, entry);
            write_box(out, type, entry);
            return;
        } catch (const exception&) {
            // Copied unchanged below.
        }
    }
    write_box(out, type, payload, static_cast<size_t>(size));
}

// Rebuilds the "stsd" payload; sets `audio` when it holds an audio sample entry.
void rebuild_stsd_payload(const bytes_t& stsd, stream_writer& out, bool& audio) {
    stream_reader_mem reader(stsd.data(), stsd.size());
    // A description shorter than 8 bytes raises here, and rebuild_stsd then writes it unchanged.
    write_u32(out, read_u32(reader));  // version and flags
    write_u32(out, read_u32(reader));  // entry count
    uint64_t consumed = 8;
    // The loop walks entries by byte count; the entry count is copied but not compared with the
    // number of entries found.
    while (consumed < stsd.size()) {
        const box_header header =
            BoxHeaderRead(reader, stsd.size() - consumed, header_flag::any_type);
        const uint8_t* entry = stsd.data() + consumed + header.header_size;
        reader.skip_object(header.payload_size);
        // The flag counts every audio kind, AMR included, although AMR entries are copied without
        // losing their padding.
        if (kind_is_audio(sample_kind_of(header.type)))
            audio = true;
        rebuild_sample_entry(header.type, entry, header.payload_size, out);
        consumed += header.header_size + header.payload_size;
    }
}

// Writes the rebuilt "stsd"; true when it holds an audio sample entry. A description that
// cannot be walked is copied as it is.
bool rebuild_stsd(stream_reader& reader, uint64_t size, stream_writer& out) {
    const bytes_t stsd = read_payload(reader, size);
    // The result is built apart, so a description that fails part way can still be written as it
    // was read.
    membuffer rebuilt;
    bool audio = false;
    try {
        rebuild_stsd_payload(stsd, rebuilt, audio);
    } catch (const exception&) {
        write_box(out, fourcc("stsd"), stsd.data(), stsd.size());
        return false;
    }
    write_box(out, fourcc("stsd"), rebuilt);
    return audio;
}

// True when a "ctts" payload gives every sample a composition offset of 0, so that it changes
// nothing in how the track plays.
bool ctts_is_all_zero(const bytes_t& ctts) {
    try {
        stream_reader_mem reader(ctts.data(), ctts.size());
        read_u32(reader);  // version and flags
        // A count larger than the entries present makes a read raise, which returns false, so that
        // table is kept.
        const uint32_t count = read_u32(reader);
        for (uint32_t i = 0; i < count; ++i) {
            read_u32(reader);  // sample count
            if (read_u32(reader) != 0)
                return false;
        }
        return true;
    } catch (const exception&) {
        return false;
    }
}

void rebuild_stbl(stream_reader& reader, uint64_t size, stream_writer& out) {
    membuffer stbl;
    // Only the first "ctts" is held; a later one is never written.
    std::optional<bytes_t> ctts;
    bool audio = false;
    parse_children(
        [&](stream_reader& child, uint32_t type, uint64_t child_size) {
            if (type == fourcc("stsd")) {
                // rebuild_stsd comes first in the expression so it always runs and writes its box.
                // The "|| audio" keeps a flag set by an earlier description.
                audio = rebuild_stsd(child, child_size, stbl) || audio;
            } else if (type == fourcc("ctts")) {
                if (!ctts)
                    ctts = read_payload(child, child_size);
            } else {
                copy_box(child, type, child_size, stbl);
            }
        },
        reader, size);
    // Audio tracks lose a composition-offset table only when it is all zero, and so without
    // effect on their timing.
    if (ctts && !(audio && ctts_is_all_zero(*ctts)))
        write_box(stbl, fourcc("ctts"), ctts->data(), ctts->size());
    write_box(out, fourcc("stbl"), stbl);
}

// A container whose child of type `inner` is rebuilt by `rebuild` and whose other children are
// copied.
template <class Rebuild>
void rebuild_container(stream_reader& reader, uint64_t size, stream_writer& out, uint32_t type,
                       uint32_t inner, Rebuild rebuild) {
    membuffer container;
    parse_children(
        [&](stream_reader& child, uint32_t child_type, uint64_t child_size) {
            if (child_type == inner)
                rebuild(child, child_size, container);
            else
                copy_box(child, child_type, child_size, container);
        },
        reader, size);
    write_box(out, type, container);
}

void rebuild_trak(stream_reader& reader, uint64_t size, stream_writer& out) {
    // The rebuild runs down the nesting trak, mdia, minf, stbl; every other box on that path is
    // copied.
    auto minf = [](stream_reader& r, uint64_t s, stream_writer& o) {
        rebuild_container(r, s, o, fourcc("minf"), fourcc("stbl"), rebuild_stbl);
    };
    auto mdia = [&](stream_reader& r, uint64_t s, stream_writer& o) {
        rebuild_container(r, s, o, fourcc("mdia"), fourcc("minf"), minf);
    };
    rebuild_container(reader, size, out, fourcc("trak"), fourcc("mdia"), mdia);
}

// These children are dropped from the old "udta" because Mp4UdtaBuild writes them fresh from the
// model.
bool is_regenerated_udta_child(uint32_t type) {
    return type == fourcc("meta") || type == fourcc("chpl") || type == fourcc("tags") ||
           type == fourcc("indx");
}

// The title of a "chpl" entry: at most 255 bytes, cut in front of a character that would not
// fit whole.
std::string chpl_title(const tag_map& tags) {
    const tag_entry* title = tag_map_find(tags, "title");
    // Only a tag of kind_tag with exactly one value gives a title; anything else gives an empty
    // one.
    if (!title || title->kind != kind_tag || title->values.size() != 1)
        return {};
    std::string text = title->values.front();
    if (text.size() > chpl_title_limit) {
        size_t cut = chpl_title_limit;
        while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

void write_chpl(const chapter_list& list, stream_writer& out) {
    membuffer chpl;
    write_u8(chpl, 1);  // version
    write_u32(chpl, 0);
    write_u32_checked(chpl, list.items.size());
    for (const chapter& item : list.items) {
        write_u64(chpl, item.start);
        const std::string title = chpl_title(item.tags);
        // The length takes one byte, which the cut in chpl_title keeps within range.
        write_u8(chpl, title.size());
        chpl.write(title.data(), title.size());
    }
    write_box(out, fourcc("chpl"), chpl);
}

void write_indx(const std::vector<index_entry>& entries, stream_writer& out) {
    membuffer indx;
    write_u32_checked(indx, entries.size());
    for (const index_entry& entry : entries) {
        write_u64(indx, entry.key);
        write_u32_checked(indx, entry.values.size());
        for (uint64_t value : entry.values) write_u64(indx, value);
    }
    write_box(out, fourcc("indx"), indx);
}

void prepare_chapter_list(mp4file& model) {
    // The list is cleared first, so a call that writes no list leaves none from an earlier call.
    model.chapters_from_chpl.clear();
    const auto& chapters = model.chapters.items;
    if (chapters.empty() || chapters.size() > max_chpl_chapters)
        return;
    // A single chapter at 0 says nothing that the track does not already say, so no list is
    // written for it.
    if (chapters.size() == 1) {
        if (chapters.front().start == 0)
            return;
        // The gapless information then owns the start.
        if (model.ilst.present && tag_map_find(model.ilst.tags, "ITUNSMPB"))
            return;
    }
    for (const chapter& source : chapters) {
        chapter item;
        item.start = source.start;
        const tag_entry* title = tag_map_find(source.tags, "title");
        // Only the first title value is carried over; a chapter's other tags are not part of
        // "chpl".
        if (title && !title->values.empty())
            item.tags.set_single("title", title->values.front(), kind_tag);
        model.chapters_from_chpl.items.push_back(std::move(item));
    }
}

}  // namespace

// The result holds each entry of tags that is missing from base or differs from it; entries found
// only in base are ignored. For example, tags {title A, artist B} with base {title A} give {artist
// B}.
tag_map TagMapDifference(const tag_map& tags, const tag_map& base) {
    tag_map difference;
    for (const auto& [name, entry] : tags) {
        const tag_entry* shared = tag_map_find(base, name);
        if (!shared || !tag_values_equal(*shared, entry))
            difference.emplace(name, entry);
    }
    return difference;
}

tag_map CommonChapterTags(const mp4file& model) {
    const auto& chapters = model.chapters.items;
    if (chapters.empty())
        return {};
    // With a single chapter, all of its tags count as shared.
    if (chapters.size() == 1)
        return chapters.front().tags;
    std::set<std::string, nocase_less> names;
    for (const chapter& item : chapters) {
        for (const auto& field : item.tags) names.insert(field.first);
    }
    tag_map common;
    for (const std::string& name : names) {
        // A name missing from the first chapter cannot be shared by every chapter, so it is
        // skipped.
        const tag_entry* first = tag_map_find(chapters.front().tags, name);
        if (!first)
            continue;
        bool shared = true;
        for (size_t i = 1; i < chapters.size() && shared; ++i) {
            const tag_entry* other = tag_map_find(chapters[i].tags, name);
            shared = other && tag_values_equal(*first, *other);
        }
        if (shared)
            common.emplace(chapters.front().tags.find(name)->first, *first);
    }
    return common;
}

void Mp4TagWritePrepare(mp4file& model, uint32_t mask) {
    // Both flags are cleared, so only the stores named in mask are written.
    model.ilst.present = false;
    model.nero.present = false;
    if (mask & (write_mask::item_list | write_mask::nero)) {
        tag_map tags;
        // Without combined_tags, the tags shared by every chapter become the model's tags.
        if (mask & write_mask::combined_tags) {
            tags = model.tags;
        } else {
            tags = CommonChapterTags(model);
            model.tags = tags;
        }
        if (mask & write_mask::item_list) {
            model.ilst.present = true;
            model.ilst.tags = tags;
            model.ilst.covers = model.covers;
        }
        if (mask & write_mask::nero) {
            model.nero.present = true;
            model.nero.fields = tags;
            model.nero.covers = model.covers;
            model.nero.chapters.clear();
            // Each Nero chapter, keyed by its index, keeps only the tags that differ from the
            // shared ones. A chapter with no such tags gets no entry.
            for (size_t i = 0; i < model.chapters.items.size(); ++i) {
                tag_map difference = TagMapDifference(model.chapters.items[i].tags, tags);
                if (!difference.empty())
                    model.nero.chapters.emplace(static_cast<uint32_t>(i), std::move(difference));
            }
        }
    }
    // The "chpl" list is prepared whatever the mask holds.
    prepare_chapter_list(model);
}

void Mp4UdtaBuild(const mp4file& model, stream_writer& out) {
    // The regenerated children follow in the order meta, chpl, indx, tags, after the kept ones.
    if (model.ilst.present) {
        membuffer meta;
        write_meta(model.ilst, meta);
        write_box(out, fourcc("meta"), meta);
    }
    if (!model.chapters_from_chpl.items.empty())
        write_chpl(model.chapters_from_chpl, out);
    if (!model.index_map.empty())
        write_indx(model.index_map, out);
    if (model.nero.present) {
        membuffer tags;
        write_nero_tags(model.nero, tags);
        write_box(out, fourcc("tags"), tags);
    }
}

void Mp4MoovRebuild(const mp4file& model, stream_reader& moov, uint64_t size, stream_writer& out) {
    // The kept children of every "udta" are gathered into one buffer, which is written after the
    // other children of "moov".
    membuffer udta;
    parse_children(
        [&](stream_reader& child, uint32_t type, uint64_t child_size) {
            if (type == fourcc("udta")) {
                parse_children(
                    [&](stream_reader& item, uint32_t item_type, uint64_t item_size) {
                        if (!is_regenerated_udta_child(item_type))
                            copy_box(item, item_type, item_size, udta);
                    },
                    child, child_size);
            } else if (type == fourcc("trak")) {
                rebuild_trak(child, child_size, out);
            } else {
                copy_box(child, type, child_size, out);
            }
        },
        moov, size);
    Mp4UdtaBuild(model, udta);
    // A "udta" with nothing left in it is left out.
    if (udta.size() > 0)
        write_box(out, fourcc("udta"), udta);
}

file_reader_writer* Mp4TagWrite(mp4file& model, file_reader_writer& file,
                                temporary_file_server& server, uint32_t mask) {
    Mp4TagWritePrepare(model, mask);
    file.seek(model.moov_offset);
    // The header is read without a size limit; the assertion then checks it against the type and
    // size recorded for "moov".
    const box_header header = BoxHeaderRead(file, ~uint64_t{0}, 0);
    assert_true(header.type == fourcc("moov") &&
                header.header_size + header.payload_size == model.moov_size);
    file.ensure_available(header.payload_size);
    membuffer payload;
    {
        // The reader bounded to "moov" ends with this block, before the file is handed to
        // Mp4MoovUpdate.
        stream_reader_atom moov(file, header.payload_size);
        Mp4MoovRebuild(model, moov, header.payload_size, payload);
    }
    file_reader_writer* output =
        Mp4MoovUpdate(&model, file, server, payload.data(), payload.size());
    // The layout described the items as they were; the written ones are known by their tags.
    model.ilst.layout.clear();
    // The tags and chapters are merged again only after the write.
    model.merge_tags_and_chapters();
    return output;
}

}  // namespace lib4pm
