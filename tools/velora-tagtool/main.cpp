// velora-tagtool: the engine's test driver. Every file operation goes through the bridge
// (CVLAudioFile, CVLMetaData, CVLMetaDataStore) exactly as the application uses it, and each
// result is printed as one line of JSON.
//
//   velora-tagtool read [--mask N] [--map KIND:SOURCE:TARGET]... FILE...
//   velora-tagtool write [--mask N] [--id3v2 V] [--map KIND:SOURCE:TARGET]...
//                        [--set NAME=VALUE]... [--add NAME=VALUE]... [--remove NAME]...
//                        [--cover-add TYPE:MIME:PATH[:DESCRIPTION]]... [--covers-clear] FILE
//   velora-tagtool remove [--mask N] FILE
//   velora-tagtool count FILE
//
// Exit status: 0 when every result is 1, 1 otherwise, 2 for bad arguments.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/cvl_audio_file.h"
#include "bridge/cvl_metadata.h"
#include "core/allocator_settings.h"
#include "core/metadata.h"
#include "core/pfc_path.h"
#include "json_writer.h"

namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  velora-tagtool read [--mask N] [--map KIND:SOURCE:TARGET]... FILE...\n"
    "  velora-tagtool write [--mask N] [--id3v2 V] [--map KIND:SOURCE:TARGET]...\n"
    "                       [--set NAME=VALUE]... [--add NAME=VALUE]... [--remove NAME]...\n"
    "                       [--cover-add TYPE:MIME:PATH[:DESCRIPTION]]... [--covers-clear] FILE\n"
    "  velora-tagtool remove [--mask N] FILE\n"
    "  velora-tagtool count FILE\n";

// Thrown by argument parsing and also by read_image while run() applies edits; main catches both,
// prints the message and the usage, and exits with 2.
struct usage_error {
    std::string message;
};

// One edit of a write, applied in command-line order.
struct edit {
    enum class kind { set, add, remove, cover_add, covers_clear };
    kind what = kind::set;
    std::string name;
    std::string value;
    // Cover additions.
    std::uint64_t cover_type = 3;
    std::string mime;
    std::string image_path;
    std::string description;
};

// Cover fields keep their defaults; parse_cover fills them after this.
edit make_edit(edit::kind what, std::string name = {}, std::string value = {}) {
    edit e;
    e.what = what;
    e.name = std::move(name);
    e.value = std::move(value);
    return e;
}

struct field_rule {
    std::string kind, source, target;
};

struct options {
    std::string command;
    // Stays -1 unless --mask is given, and is passed unchanged to every bridge call of the
    // command.
    std::int64_t mask = -1;
    // Set only by --id3v2; run() applies it to CVLAudioFile before any file is touched.
    std::optional<std::int64_t> id3v2;
    std::vector<field_rule> mappings;
    std::vector<edit> edits;
    std::vector<std::string> files;
};

// The whole text must be one number: empty text, trailing characters ("12x") and values out of the
// type's range all raise "bad WHAT: TEXT". For unsigned types a leading "-" is rejected too.
template <typename Integer>
Integer parse_integer(std::string_view text, const char* what) {
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw usage_error{std::string("bad ") + what + ": " + std::string(text)};
    }
    return value;
}

// Splits at the first `count` colons; the last part keeps any further colons.
std::vector<std::string> split_colons(std::string_view text, std::size_t count) {
    std::vector<std::string> parts;
    while (parts.size() < count) {
        const auto colon = text.find(':');
        if (colon == std::string_view::npos)
            break;
        parts.emplace_back(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    parts.emplace_back(text);
    return parts;
}

// Splits at the first "=", so the value may hold more: "A=b=c" gives "A" and "b=c". An empty value
// is allowed; a missing "=" or an empty name is not.
std::pair<std::string, std::string> split_assignment(std::string_view text, const char* option) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        throw usage_error{std::string(option) + " needs NAME=VALUE"};
    }
    return {std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))};
}

edit parse_cover(std::string_view text) {
    // TYPE:MIME:PATH[:DESCRIPTION]; the path itself cannot hold a colon.
    auto parts = split_colons(text, 3);
    // Fewer than three parts means fewer than two colons. The MIME part may be empty; the path may
    // not.
    if (parts.size() < 3 || parts[2].empty()) {
        throw usage_error{"--cover-add needs TYPE:MIME:PATH[:DESCRIPTION]"};
    }
    edit e = make_edit(edit::kind::cover_add);
    e.cover_type = parse_integer<std::uint64_t>(parts[0], "cover type");
    e.mime = parts[1];
    e.image_path = parts[2];
    if (parts.size() > 3)
        e.description = parts[3];
    return e;
}

// argv[1] picks the command; options and file names may interleave anywhere after it. An option
// the command does not take (say --mask for count) falls through to the unknown-option error.
// Repeated --mask or --id3v2 keep the last value, while edits accumulate in command-line order.
// read takes any number of files, every other command exactly one.
options parse_arguments(int argc, char** argv) {
    if (argc < 2)
        throw usage_error{"missing command"};
    options opts;
    opts.command = argv[1];
    const bool write = opts.command == "write";
    const bool read = opts.command == "read";
    if (!write && !read && opts.command != "remove" && opts.command != "count") {
        throw usage_error{"unknown command: " + opts.command};
    }
    for (int k = 2; k < argc; ++k) {
        const std::string_view arg = argv[k];
        // Advances k past the value so it is never taken as a file name; a value that begins with
        // "--" is still taken as the value.
        auto value = [&]() -> std::string_view {
            if (k + 1 >= argc)
                throw usage_error{std::string(arg) + " needs a value"};
            return argv[++k];
        };
        if (arg == "--mask" && opts.command != "count") {
            opts.mask = parse_integer<std::int64_t>(value(), "mask");
        } else if (arg == "--map" && (read || write)) {
            // Three parts need at least two colons; the target keeps any further colons, so "a:b"
            // is rejected.
            auto parts = split_colons(value(), 2);
            if (parts.size() != 3)
                throw usage_error{"--map needs KIND:SOURCE:TARGET"};
            opts.mappings.push_back({parts[0], parts[1], parts[2]});
        } else if (write && arg == "--id3v2") {
            opts.id3v2 = parse_integer<std::int64_t>(value(), "ID3v2 version");
        } else if (write && arg == "--set") {
            auto [name, text] = split_assignment(value(), "--set");
            opts.edits.push_back(make_edit(edit::kind::set, name, text));
        } else if (write && arg == "--add") {
            auto [name, text] = split_assignment(value(), "--add");
            opts.edits.push_back(make_edit(edit::kind::add, name, text));
        } else if (write && arg == "--remove") {
            opts.edits.push_back(make_edit(edit::kind::remove, std::string(value())));
        } else if (write && arg == "--cover-add") {
            opts.edits.push_back(parse_cover(value()));
        } else if (write && arg == "--covers-clear") {
            opts.edits.push_back(make_edit(edit::kind::covers_clear));
        } else if (arg.starts_with("--")) {
            throw usage_error{"unknown option for " + opts.command + ": " + std::string(arg)};
        } else {
            opts.files.emplace_back(arg);
        }
    }
    if (opts.files.empty())
        throw usage_error{"no file given"};
    if (!read && opts.files.size() != 1)
        throw usage_error{opts.command + " takes one file"};
    return opts;
}

// Reads the image as raw bytes. Since edits are applied in order before WriteTag, an unreadable
// image stops the write with exit 2 and nothing is written.
std::vector<std::uint8_t> read_image(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw usage_error{"cannot read cover image: " + path};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A record prepared as the application prepares one before reading.
CVLMetaData new_record(const std::string& path) {
    CVLMetaData meta;
    meta.infoSetFilename(pfc::string_filename_ext(path.c_str()).to_std());
    meta.infoSetFolderpath(pfc::string_directory(path.c_str()).to_std());
    return meta;
}

// Repeats until no field of the name is left, so it does not depend on how many fields one
// metaRemoveField call removes.
void remove_every_field(CVLMetaData& meta, const std::string& name) {
    while (meta.metaExists(name)) meta.metaRemoveField(name);
}

// set first removes every field of the name, so one value remains; add appends beside existing
// values; remove and covers_clear only delete.
void apply_edit(const edit& e, CVLMetaData& meta, CVLMetaDataStore& store) {
    switch (e.what) {
        case edit::kind::set:
            remove_every_field(meta, e.name);
            meta.metaSet(e.name, e.value);
            break;
        case edit::kind::add:
            meta.metaAdd(e.name, e.value);
            break;
        case edit::kind::remove:
            remove_every_field(meta, e.name);
            break;
        case edit::kind::cover_add: {
            // The application's road: pool the bytes, then add a cover with the pooled payload.
            CVLMetaDataCoverData data;
            data.SetData(read_image(e.image_path));
            // The pooled cover's MD5, or an empty string when the store gives none.
            const auto md5 = store.RetainCover(data).MD5().value_or(std::string());
            CVLMetaDataCover cover;
            cover.SetType(e.cover_type);
            cover.SetMimetype(e.mime);
            cover.SetDescription(e.description);
            // Attaches the store's pooled payload when it is found by that MD5, otherwise the
            // bytes just read.
            meta.metaAddCover(cover, store.CoverData(md5).value_or(data), store);
            break;
        }
        case edit::kind::covers_clear:
            meta.metaRemoveCovers();
            break;
    }
}

// With fields ARTIST=a, TITLE=t, ARTIST=b this writes "tags": {"ARTIST": ["a", "b"], "TITLE":
// ["t"]}; keys keep first-appearance order, an absent name becomes "" and an absent value null.
void write_tags(tagtool::json_writer& json, const CVLMetaData& meta) {
    // Fields of the same name are listed under one key, their values in field order.
    std::vector<std::string> names;
    std::vector<std::vector<std::optional<std::string>>> values;
    for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i) {
        const std::string name = meta.metaEnumName(i).value_or(std::string());
        std::size_t slot = 0;
        while (slot < names.size() && names[slot] != name) ++slot;
        if (slot == names.size()) {
            names.push_back(name);
            values.emplace_back();
        }
        for (std::uint64_t j = 0; j < meta.metaEnumValueCount(i); ++j) {
            values[slot].push_back(meta.metaEnumValue(i, j));
        }
    }
    json.key("tags");
    json.begin_object();
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
        json.key(names[slot]);
        json.begin_array();
        for (const auto& value : values[slot]) json.optional_string(value);
        json.end_array();
    }
    json.end_object();
}

// One key per info entry in enumeration order; an absent name becomes "" and an absent value null.
void write_info(tagtool::json_writer& json, const CVLMetaData& meta) {
    json.key("info");
    json.begin_object();
    for (std::uint64_t i = 0; i < meta.infoGetCount(); ++i) {
        json.key(meta.infoEnumName(i).value_or(std::string()));
        json.optional_string(meta.infoEnumValue(i));
    }
    json.end_object();
}

// A non-empty value is written as a number ("1200" gives 1200); an absent or empty value gives
// null.
void write_dimension(tagtool::json_writer& json, const char* name,
                     const std::optional<std::string>& value) {
    json.key(name);
    if (value && !value->empty()) {
        json.number(std::stoll(*value));
    } else {
        json.null();
    }
}

void write_covers(tagtool::json_writer& json, const CVLMetaData& meta,
                  const CVLMetaDataStore& store) {
    // The record's cover information describes one cover at a time: measure each on a copy.
    CVLMetaData probe;
    probe.copyCovers(meta);
    json.key("covers");
    json.begin_array();
    for (std::uint64_t i = 0; i < meta.metaGetCoverCount(); ++i) {
        const CVLMetaDataCover cover = meta.metaGetCover(i);
        // Fills the probe's cover information for cover i only; type, MIME, description, size and
        // MD5 still come from the record itself.
        probe.updateCoverInfo(i, store);
        json.begin_object();
        json.key("type");
        json.unsigned_number(cover.Type());
        json.key("mime");
        json.optional_string(cover.Mimetype());
        json.key("description");
        json.optional_string(cover.Description());
        json.key("size");
        json.unsigned_number(cover.Size());
        json.key("md5");
        json.optional_string(cover.MD5());
        // Width decides for both: when no width is present, width and height are both written as
        // null.
        const bool measured = probe.infoGet(meta_data::cover_info::width).has_value();
        write_dimension(json, "width",
                        measured ? probe.infoGet(meta_data::cover_info::width) : std::nullopt);
        write_dimension(json, "height",
                        measured ? probe.infoGet(meta_data::cover_info::height) : std::nullopt);
        json.end_object();
    }
    json.end_array();
}

void write_binaries(tagtool::json_writer& json, const CVLMetaData& meta) {
    // Binaries are read from the record's underlying core object; each entry gives its
    // description, size and MD5.
    const auto& record = *meta.cpp();
    json.key("binaries");
    json.begin_array();
    for (std::size_t i = 0; i < record.BinaryGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataBinary> item;
        record.BinaryGet(i, item);
        json.begin_object();
        json.key("name");
        json.string(item->GetDescription());
        json.key("size");
        json.unsigned_number(item->GetSize());
        json.key("md5");
        json.string(item->GetMD5());
        json.end_object();
    }
    json.end_array();
}

// Leaves the object open so callers can append more keys; print() closes it, so it must be called
// once, after the last key.
tagtool::json_writer result_line(const std::string& path, VLAudioFileResult result) {
    tagtool::json_writer json;
    json.begin_object();
    json.key("path");
    json.string(path);
    json.key("result");
    json.number(result);
    return json;
}

void print(tagtool::json_writer& json) {
    json.end_object();
    std::printf("%s\n", json.text().c_str());
}

int run(const options& opts) {
    // Field mappings and the ID3v2 setting are set on CVLAudioFile as a whole, before any file
    // operation, so they apply to every file of the run.
    for (const auto& rule : opts.mappings) {
        CVLAudioFile::AddFieldMapping(rule.kind, rule.source, rule.target);
    }
    if (opts.id3v2)
        CVLAudioFile::SetID3v2Type(*opts.id3v2);

    bool all_done = true;
    if (opts.command == "read") {
        CVLMetaDataStore store;
        for (const auto& path : opts.files) {
            CVLMetaData meta = new_record(path);
            const auto result = CVLAudioFile::ReadData(path, 0, opts.mask, meta, store);
            // Reading goes on after a failed file; each file still gets its own line, and one
            // failure makes the exit status 1.
            all_done = all_done && result == kAudioFileDone;
            auto json = result_line(path, result);
            write_tags(json, meta);
            write_info(json, meta);
            write_covers(json, meta, store);
            write_binaries(json, meta);
            print(json);
        }
    } else if (opts.command == "write") {
        const std::string& path = opts.files.front();
        CVLMetaDataStore store;
        CVLMetaData meta = new_record(path);
        // The read result is not checked: edits are applied to whatever was read, and the write
        // uses the same mask.
        CVLAudioFile::ReadData(path, 0, opts.mask, meta, store);
        for (const auto& e : opts.edits) apply_edit(e, meta, store);
        const auto result = CVLAudioFile::WriteTag(path, 0, opts.mask, meta, store);
        all_done = result == kAudioFileDone;
        auto json = result_line(path, result);
        print(json);
    } else if (opts.command == "remove") {
        const std::string& path = opts.files.front();
        const auto result = CVLAudioFile::RemoveTag(path, 0, opts.mask);
        all_done = result == kAudioFileDone;
        auto json = result_line(path, result);
        print(json);
    } else {
        const std::string& path = opts.files.front();
        std::uint64_t count = 0;
        // count starts at 0 and is printed whatever the result, so a failed call reports the
        // result beside a count of 0.
        const auto result = CVLAudioFile::GetSubsongCount(path, count);
        all_done = result == kAudioFileDone;
        auto json = result_line(path, result);
        json.key("count");
        json.unsigned_number(count);
        print(json);
    }
    return all_done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Allocator settings are applied before any other work in the process.
    velora_process::ApplyAllocatorSettings();
    try {
        // Usage errors from parsing and from run() both land here; other exceptions are not
        // caught.
        return run(parse_arguments(argc, argv));
    } catch (const usage_error& e) {
        std::fprintf(stderr, "velora-tagtool: %s\n%s", e.message.c_str(), kUsage);
        return 2;
    }
}
