#include "mp4/lib4pm/item_list.h"

#include <algorithm>
#include <optional>

#include "formats/id3v2/txxx_names.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/writers.h"

namespace lib4pm {

// Entry 134 carries the genre's present name.
const std::array<std::string_view, 148> gnre_genres = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk/Rock",
    "National Folk",
    "Swing",
    "Fast-Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A capella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Afro-Punk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary C",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "JPop",
    "SynthPop",
};

static_assert(item_field_table.back().type == fourcc("\251pub"), "item table incomplete");
static_assert(numeric_item_table.back().type == fourcc("sfID"), "numeric table incomplete");

namespace {

constexpr uint64_t kMaxCoverSize = 0x1000000;

const numeric_item* find_numeric_item(uint32_t type) {
    if (type == plid_item.type)
        return &plid_item;
    for (const auto& item : numeric_item_table) {
        if (item.type == type)
            return &item;
    }
    return nullptr;
}

std::string_view field_of_item(uint32_t type) {
    for (const auto& row : item_field_table) {
        if (row.type == type)
            return row.field;
    }
    return {};
}

std::string decimal(uint64_t value) {
    return value == 0 ? "0" : std::to_string(value);
}

// The big-endian number of a value of 1, 2, 3, 4 or 8 bytes (the reader stands behind type code
// and locale); none for any other width.
std::optional<uint64_t> read_number_by_width(stream_reader& reader, uint64_t payload) {
    switch (payload - 8) {
        case 1:
            return read_u8(reader);
        case 2:
            return read_u16(reader);
        case 3:
            return read_u24(reader);
        case 4:
            return read_u32(reader);
        case 8:
            return read_u64(reader);
        default:
            return std::nullopt;
    }
}

// Reads a numeric item's value (the reader stands behind type code and locale); false when
// the payload does not have a size the item's value can take.
bool read_numeric(const numeric_item& item, stream_reader& reader, uint64_t payload, tag_map& map) {
    if (payload < 8)
        return false;
    if (item.form == numeric_form::index) {
        if (payload < index_minimum_payload)
            return false;
        read_u16(reader);
        const uint16_t number = read_u16(reader);
        const uint16_t total = read_u16(reader);
        tag_map_store(map, item.field, decimal(number), {});
        if (total != 0)
            tag_map_store(map, item.total_field, decimal(total), {});
        return true;
    }
    const std::optional<uint64_t> value = read_number_by_width(reader, payload);
    if (!value)
        return false;
    switch (item.form) {
        case numeric_form::genre: {
            const std::string_view genre = gnre_genre_name(*value);
            if (!genre.empty())
                tag_map_store(map, item.field, std::string(genre), {});
            return true;  // recognised even when the number names no genre
        }
        case numeric_form::media_kind:
            tag_map_store(
                map, item.field,
                *value <= 0xFF ? media_kind_text(static_cast<uint8_t>(*value)) : decimal(*value),
                {});
            return true;
        case numeric_form::signed64:
            tag_map_store(
                map, item.field,
                payload - 8 == 8 ? int_to_decimal(static_cast<int64_t>(*value)) : decimal(*value),
                {});
            return true;
        case numeric_form::index:
        case numeric_form::number:
            break;
    }
    tag_map_store(map, item.field, decimal(*value), {});
    return true;
}

// A text value: no zero byte but a last one (which is dropped), and valid UTF-8.
bool read_text_value(stream_reader& reader, uint64_t n, std::string& value) {
    reader.ensure_available(n);
    std::string text(static_cast<size_t>(n), '\0');
    reader.read_object(text.data(), text.size());
    if (text.back() == '\0')
        text.pop_back();
    if (text.find('\0') != std::string::npos)
        return false;
    if (!is_valid_utf8(text))
        return false;
    value = std::move(text);
    return true;
}

// A freeform item's name that is not UTF-8 is read as Latin-1, the way other taggers read every
// name, so that its letters show rather than an item without a name.
std::string name_text(std::string bytes) {
    if (is_valid_utf8(bytes))
        return bytes;
    std::string text;
    for (const char byte : bytes) {
        char encoded[2];
        text.append(encoded, utf8_encode_char(static_cast<uint8_t>(byte), encoded));
    }
    return text;
}

// "####-##-##T00:00:00Z": a date with a midnight time of day.
bool is_midnight_timestamp(const std::string& value) {
    static constexpr std::string_view kPattern = "####-##-##T00:00:00Z";
    if (value.size() != kPattern.size())
        return false;
    for (size_t i = 0; i < kPattern.size(); ++i) {
        if (kPattern[i] == '#' ? !(value[i] >= '0' && value[i] <= '9') : value[i] != kPattern[i])
            return false;
    }
    return true;
}

std::string freeform_field_name(const std::string& name) {
    if (equals_nocase(name, "date"))
        return "year";
    if (equals_nocase(name, "tracknumber"))
        return "track";
    if (equals_nocase(name, "cdec"))
        return "cdec";
    if (const auto field = TxxxDescriptionToField(name))
        return std::string(*field);
    return name;
}

// The state of one item while its child boxes are read.
struct item_state {
    std::string mean;
    std::string name;
    std::string value;
    bool recognised = false;
};

enum class store_result { stored, nothing, refuse_item };

store_result try_store(uint32_t type, item_state& state, tag_map& map) {
    if (state.value.empty())
        return store_result::nothing;
    if (!state.name.empty()) {
        if (equals_nocase(state.mean, replaygain_mean)) {
            if (compare_prefix_nocase(state.name, "replaygain_") != 0)
                return store_result::nothing;
            tag_map_store(map, state.name, state.value, state.mean);
            return store_result::stored;
        }
        if (equals_nocase(state.name, "encoding params"))
            return store_result::refuse_item;
        state.name = freeform_field_name(state.name);
        tag_map_store(map, state.name, state.value, state.mean);
        return store_result::stored;
    }
    const std::string_view field = field_of_item(type);
    if (field.empty())
        return store_result::nothing;
    state.name = std::string(field);
    if (equals_nocase(state.name, "year") && is_midnight_timestamp(state.value))
        state.value.resize(10);
    tag_map_store(map, state.name, state.value, {});
    return store_result::stored;
}

// Hands out a few bytes read ahead before those its source still holds.
class stream_reader_prefixed : public stream_reader {
public:
    stream_reader_prefixed(const uint8_t* prefix, size_t prefix_size, stream_reader& rest)
        : prefix_(prefix), prefix_size_(prefix_size), rest_(rest) {}

    size_t read(void* buffer, size_t n) override {
        const size_t from_prefix = std::min(n, prefix_size_ - used_);
        std::copy_n(prefix_ + used_, from_prefix, static_cast<uint8_t*>(buffer));
        used_ += from_prefix;
        return from_prefix +
               rest_.read(static_cast<uint8_t*>(buffer) + from_prefix, n - from_prefix);
    }
    uint64_t skip(uint64_t n) override {
        const size_t from_prefix = static_cast<size_t>(std::min<uint64_t>(n, prefix_size_ - used_));
        used_ += from_prefix;
        return from_prefix + rest_.skip(n - from_prefix);
    }
    void ensure_available(uint64_t n) override {
        const size_t left = prefix_size_ - used_;
        if (n > left)
            rest_.ensure_available(n - left);
    }

private:
    const uint8_t* prefix_;
    size_t prefix_size_;
    size_t used_ = 0;
    stream_reader& rest_;
};

// QuickTime writes "meta" without the version and flags that the MP4 form has: its payload
// then starts with the header of a handler or item-list child. The MP4 form's version and
// flags, read as such a header, never fit: its first child follows them.
bool is_quicktime_meta(const uint8_t (&head)[8], uint64_t size) {
    const uint32_t child_size = load_be32(head);
    const uint32_t child_type = fourcc_from_bytes(head + 4);
    return child_size >= 8 && child_size <= size &&
           (child_type == fourcc("hdlr") || child_type == fourcc("ilst"));
}

// The item box as the file holds it: the header of the size read, then the payload.
std::vector<uint8_t> whole_box(const box_header& header, const std::vector<uint8_t>& payload) {
    membuffer box;
    const uint64_t size = header.header_size + uint64_t{payload.size()};
    if (header.header_size == 16) {
        write_u32(box, 1);
        box.write(&header.type, 4);
        write_u64(box, size);
    } else {
        write_u32(box, size);
        box.write(&header.type, 4);
    }
    box.write(payload.data(), payload.size());
    return box.release();
}

// The handler type of a "hdlr" payload (after version, flags and the predefined field), or 0.
uint32_t read_handler_type(stream_reader& reader, uint64_t size) {
    if (size < 12)
        return 0;
    reader.skip_object(8);
    uint8_t type[4];
    reader.read_object(type, sizeof type);
    return fourcc_from_bytes(type);
}

// The header of an item of the list: the whole item must lie within the `left` bytes of the list.
box_header read_item_header(stream_reader& reader, uint64_t left) {
    box_header header;
    if (!BoxHeaderTryRead(reader, 0, header) || header.header_size > left ||
        header.payload_size > left - header.header_size)
        throw exception_damaged_item();
    return header;
}

// The header of a box inside an item, within the `left` bytes of the item. A "data" box that
// runs past the item is damage; any other box is cut at the item's end, as children are.
box_header read_item_child_header(stream_reader& reader, uint64_t left) {
    box_header header;
    if (!BoxHeaderTryRead(reader, 0, header) || header.header_size > left)
        throw exception("invalid box/atom header");
    if (header.payload_size > left - header.header_size) {
        if (header.type == fourcc("data"))
            throw exception_damaged_item();
        header.payload_size = left - header.header_size;
    }
    return header;
}

// Walks the boxes of an item, running `read` on each with a reader bounded to it.
template <typename Read>
void walk_item_children(stream_reader& reader, uint64_t size, Read&& read) {
    uint64_t consumed = 0;
    while (consumed < size) {
        const box_header header = read_item_child_header(reader, size - consumed);
        reader.ensure_available(header.payload_size);
        stream_reader_atom child(reader, header.payload_size);
        read(child, header);
        skip_rest(child);
        consumed += header.header_size + header.payload_size;
    }
}

// The bytes of the first "name" of a freeform item when they are not UTF-8; empty otherwise.
std::string undecoded_name(const std::vector<uint8_t>& payload) {
    std::string name;
    bool seen = false;
    stream_reader_mem reader(payload.data(), payload.size());
    walk_item_children(reader, payload.size(),
                       [&](stream_reader_atom& child, const box_header& header) {
                           if (seen || header.type != fourcc("name") || header.payload_size < 4)
                               return;
                           seen = true;
                           child.skip_object(4);
                           name = read_string(child, header.payload_size - 4);
                       });
    return is_valid_utf8(name) ? std::string() : name;
}

// The sizes of a "covr" item whose pictures are not read: they are checked all the same, so that
// every read of the file finds it damaged or none does.
void check_covr_sizes(stream_reader& reader, uint64_t size) {
    walk_item_children(reader, size, [](stream_reader_atom&, const box_header&) {});
}

}  // namespace

std::string_view gnre_genre_name(uint64_t number) {
    if (number < 1 || number > gnre_genres.size())
        return {};
    return gnre_genres[static_cast<size_t>(number - 1)];
}

std::string media_kind_text(uint8_t value) {
    for (const auto& kind : media_kind_table) {
        if (kind.value == value)
            return std::string(kind.name);
    }
    return decimal(value);
}

bool IlstReader(stream_reader& reader, uint32_t type, uint64_t size, tag_map& map) {
    const numeric_item* numeric = find_numeric_item(type);
    item_state state;
    uint64_t consumed = 0;
    while (consumed < size) {
        const box_header header = read_item_child_header(reader, size - consumed);
        reader.ensure_available(header.payload_size);
        stream_reader_atom child(reader, header.payload_size);
        const uint64_t payload = header.payload_size;
        if (header.type == fourcc("mean") || header.type == fourcc("name")) {
            if (!state.recognised) {
                child.skip_object(4);
                if (header.type == fourcc("mean"))
                    state.mean = read_string(child, payload - 4);
                else
                    state.name = name_text(read_string(child, payload - 4));
            }
        } else if (header.type == fourcc("data")) {
            child.skip_object(8);
            if (numeric) {
                if (!(numeric->first_only && state.recognised) &&
                    read_numeric(*numeric, child, payload, map))
                    state.recognised = true;
            } else if (payload > 8) {
                read_text_value(child, payload - 8, state.value);
            }
        }
        skip_rest(child);
        consumed += header.header_size + header.payload_size;
        switch (try_store(type, state, map)) {
            case store_result::stored:
                state.recognised = true;
                break;
            case store_result::refuse_item:
                return false;
            case store_result::nothing:
                break;
        }
    }
    return state.recognised;
}

void mp4file::read_meta(stream_reader& reader, uint64_t size) {
    if (!(open_flags & (open_flag::tags | open_flag::covers)) || ilst.present)
        return;
    ilst.present = true;
    try {
        uint8_t head[8];
        const size_t head_size = static_cast<size_t>(std::min<uint64_t>(size, sizeof head));
        reader.read_object(head, head_size);
        if (head_size < 4)
            throw exception_truncation();
        // The MP4 form's version and flags are not examined.
        const bool quicktime = head_size == sizeof head && is_quicktime_meta(head, size);
        const size_t start = quicktime ? 0 : 4;
        if (size < 5)
            return;
        stream_reader_prefixed body(head + start, head_size - start, reader);
        uint64_t consumed = start;
        while (consumed < size) {
            box_header header;
            try {
                header = BoxHeaderRead(body, size - consumed, 0);
            } catch (const exception&) {
                return;  // what was read stays
            }
            stream_reader_atom child(body, header.payload_size);
            if (quicktime && header.type == fourcc("hdlr") &&
                read_handler_type(child, header.payload_size) != fourcc("mdir")) {
                // Another kind of metadata (QuickTime keys, for one): not an item list.
                ilst.reset();
                return;
            }
            if (header.type == fourcc("ilst"))
                read_ilst(child, header.payload_size);
            skip_rest(child);
            consumed += header.header_size + header.payload_size;
        }
    } catch (const exception_damaged_item&) {
        throw;
    } catch (const exception&) {
        ilst.reset();
    }
}

void mp4file::read_ilst(stream_reader& reader, uint64_t size) {
    uint64_t consumed = 0;
    while (consumed < size) {
        const box_header header = read_item_header(reader, size - consumed);
        reader.ensure_available(header.payload_size);
        stream_reader_atom item(reader, header.payload_size);
        try {
            if (open_flags & open_flag::item_layout) {
                read_ilst_item_kept(item, header);
            } else if (header.type == fourcc("covr")) {
                if (open_flags & open_flag::covers)
                    read_covr(item, header.payload_size, ilst.covers);
                else
                    check_covr_sizes(item, header.payload_size);
            } else if (open_flags & (open_flag::raw_items | open_flag::tags)) {
                // The item is parsed from memory, so a damaged item cannot move the walk.
                stream_reader_memcache cache(item);
                read_ilst_item(cache, header.type, header.payload_size);
            }
        } catch (const exception_damaged_item&) {
            throw;
        } catch (const exception&) {
            // An item that cannot be read is left out; the walk goes on with the next one.
        }
        skip_rest(item);
        consumed += header.header_size + header.payload_size;
    }
}

void mp4file::read_ilst_item(stream_reader_memcache& cache, uint32_t type, uint64_t size) {
    const bool recognised = IlstReader(cache, type, size, ilst.tags);
    if (!recognised && (open_flags & open_flag::raw_items))
        ilst.raw_items.push_back({type, cache.bytes()});
}

void mp4file::read_ilst_item_kept(stream_reader_atom& item, const box_header& header) {
    stream_reader_memcache cache(item);
    ilst_item kept{header.type, whole_box(header, cache.bytes()), false, {}, {}};
    if (header.type == fourcc("covr")) {
        // Its place is kept even when a damaged picture leaves the covers unread.
        ilst.layout.push_back(std::move(kept));
        if (open_flags & open_flag::covers)
            read_covr(cache, header.payload_size, ilst.covers);
        else
            check_covr_sizes(cache, header.payload_size);
        return;
    }
    if (!(open_flags & (open_flag::raw_items | open_flag::tags)))
        return;
    read_ilst_item(cache, header.type, header.payload_size);
    // Read once more on its own for the fields that it alone gives; a damaged item has raised
    // above and stays out of the layout, as out of the tags.
    stream_reader_mem again(cache.bytes().data(), cache.bytes().size());
    kept.recognised = IlstReader(again, header.type, header.payload_size, kept.fields);
    if (kept.recognised && header.type == fourcc("----"))
        kept.name_bytes = undecoded_name(cache.bytes());
    ilst.layout.push_back(std::move(kept));
}

void mp4file::read_covr(stream_reader& reader, uint64_t size, std::vector<cover_entry>& covers) {
    covers.clear();
    walk_item_children(reader, size, [&covers](stream_reader_atom& r, const box_header& header) {
        const uint64_t payload = header.payload_size;
        if (header.type != fourcc("data") || payload < 8)
            return;
        cover_entry cover;
        cover.data_type = read_u32(r);
        r.skip_object(4);
        const uint64_t bytes = payload - 8;
        if (bytes > kMaxCoverSize)
            throw exception("cover art atom too big");
        cover.bytes.resize(static_cast<size_t>(bytes));
        r.read_object(cover.bytes.data(), cover.bytes.size());
        if (covers.empty())
            cover.description = "front cover";
        covers.push_back(std::move(cover));
    });
}

}  // namespace lib4pm
