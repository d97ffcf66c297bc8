/*
 * Carries the bridge's calls, in std::string and CVLMetaData handles, onto the engine's SAudioFile
 * facade. Each file operation takes the engine record and store out of the caller's handles, then
 * goes through `run`, which builds a new facade and abort callback for that one call and turns any
 * escaping exception other than std::bad_alloc into a logged kAudioFileFailed. Per-path questions
 * (cover art, Vorbis field names, MP4 numbers) are answered from the file's extension or from the
 * format row FindFormatHandler gives for the path. Field-mapping and ID3v2-type settings are
 * passed straight to the engine's free functions.
 */
#include "bridge/cvl_audio_file.h"

#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "bridge/format_factory.h"
#include "core/field_mapping.h"
#include "core/log.h"
#include "core/metadata_helpers.h"
#include "core/pfc_path.h"
#include "core/utf8.h"
#include "formats/id3v2/id3v2_other_tags.h"
#include "formats/id3v2/id3v2_record.h"
#include "formats/vorbis_comment.h"
#include "mp4/mp4_file_write.h"

namespace {

// Extensions of the file kinds that can carry cover art (lower case, without dot). It names
// kinds the engine has no handler for too.
constexpr std::string_view kCoverArtExtensions[] = {
    "aif", "aifc", "aiff", "ape",  "asf", "dsf", "flac", "flc", "mp1",
    "mp2", "mp3",  "m4a",  "m4b",  "m4r", "m4v", "mp4",  "mpc", "ofr",
    "ofs", "ogg",  "oga",  "opus", "tak", "tta", "wav",  "wma", "wv"};

// The handlers whose files hold their tags as Vorbis comments.
constexpr std::initializer_list<const char*> kVorbisCommentHandlers = {"SFlacFile", "SOggFile",
                                                                       "SOpusFile"};

// Compares the row's handler name by text with strcmp, not by pointer; a path with no row is
// handled by none of them.
bool HandledByAnyOf(const std::string& path, std::initializer_list<const char*> handlers) {
    const format_handler_row* row = FindFormatHandler(path.c_str());
    if (row == nullptr)
        return false;
    for (const char* handler : handlers) {
        if (std::strcmp(row->handler, handler) == 0)
            return true;
    }
    return false;
}

bool HoldsVorbisComments(const std::string& path) {
    return HandledByAnyOf(path, kVorbisCommentHandlers);
}

// Runs one file operation. Handlers turn their failures into result codes; should anything but
// an allocation failure still escape the engine, it is logged and reported as a failure here, so
// that nothing else crosses the bridge.
template <typename Operation>
VLAudioFileResult run(const char* name, const std::string& path, Operation operation) {
    // The facade and abort callback live only for this one call, so separate calls share neither.
    try {
        velora_io::abort_callback_impl abort;
        SAudioFile facade;
        return operation(facade, abort);
    } catch (const std::bad_alloc&) {
        // Out of memory goes on to the caller as an exception rather than becoming a result code.
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Exception at %s of '%s': %s.", name, path.c_str(), e.what());
        return kAudioFileFailed;
    } catch (...) {
        velora_log::error("Exception at %s of '%s': unknown exception.", name, path.c_str());
        return kAudioFileFailed;
    }
}

}  // namespace

VLAudioFileResult CVLAudioFile::ReadData(const std::string& path, std::uint64_t subsong,
                                         std::int64_t tag_types, const CVLMetaData& meta,
                                         const CVLMetaDataStore& store) {
    // Held for the length of the call, whatever the caller does with its handles meanwhile.
    auto record = meta.cpp();
    // Taken before `run` so that the record and store stay alive until the lambda has returned.
    auto pool = store.cpp();
    return run("reading data", path, [&](SAudioFile& facade, velora_io::abort_callback& abort) {
        return facade.ReadData(path.c_str(), static_cast<std::uint32_t>(subsong), *record,
                               tag_types, *pool, abort);
    });
}

VLAudioFileResult CVLAudioFile::ReadTag(const std::string& path, std::uint64_t subsong,
                                        std::int64_t tag_types, const CVLMetaData& meta,
                                        const CVLMetaDataStore& store) {
    auto record = meta.cpp();
    auto pool = store.cpp();
    return run("reading tags", path, [&](SAudioFile& facade, velora_io::abort_callback& abort) {
        return facade.ReadTag(path.c_str(), static_cast<std::uint32_t>(subsong), *record, tag_types,
                              *pool, abort);
    });
}

VLAudioFileResult CVLAudioFile::ReadHeader(const std::string& path, std::uint64_t subsong,
                                           const CVLMetaData& meta) {
    auto record = meta.cpp();
    return run("reading stream information", path,
               [&](SAudioFile& facade, velora_io::abort_callback& abort) {
                   return facade.ReadHeader(path.c_str(), static_cast<std::uint32_t>(subsong),
                                            *record, abort);
               });
}

// The subsong argument is unnamed: every write goes to subsong 0, whatever the caller passes.
VLAudioFileResult CVLAudioFile::WriteTag(const std::string& path, std::uint64_t,
                                         std::int64_t tag_types, const CVLMetaData& meta,
                                         const CVLMetaDataStore& store) {
    auto record = meta.cpp();
    auto pool = store.cpp();
    return run("writing tags", path, [&](SAudioFile& facade, velora_io::abort_callback& abort) {
        return facade.WriteTag(path.c_str(), 0, *record, tag_types, *pool, abort);
    });
}

VLAudioFileResult CVLAudioFile::RemoveTag(const std::string& path, std::uint64_t subsong,
                                          std::int64_t tag_types) {
    return run("removing tags", path, [&](SAudioFile& facade, velora_io::abort_callback& abort) {
        return facade.RemoveTag(path.c_str(), static_cast<std::uint32_t>(subsong), tag_types,
                                abort);
    });
}

VLAudioFileResult CVLAudioFile::GetSubsongCount(const std::string& path, std::uint64_t& subsongs) {
    // Stays 0 if `run` catches an exception before the facade sets it; the caller then gets 0
    // subsongs with kAudioFileFailed. A path with no handler gets 1 from the facade.
    std::uint32_t count = 0;
    const VLAudioFileResult result =
        run("counting subsongs", path, [&](SAudioFile& facade, velora_io::abort_callback& abort) {
            return facade.GetSubsongCount(path.c_str(), count, abort);
        });
    subsongs = count;
    return result;
}

bool CVLAudioFile::CanHaveCoverArt(const std::string& path) {
    // The extension comes back with its dot, which the `+ 1` below skips: for "Song.FLAC" it is
    // ".FLAC" (length 5), lowered to "flac", which is in the list.
    const pfc::stringLite extension = pfc::string_extension(path.c_str());
    // A path with no extension is taken to carry cover art, so only a known extension outside the
    // list gives false.
    if (extension.get_length() <= 1)
        return true;  // no extension, or only a dot
    const pfc::string_lower lower(extension.get_ptr() + 1);
    for (std::string_view known : kCoverArtExtensions) {
        if (lower.view() == known)
            return true;
    }
    return false;
}

std::optional<std::string> CVLAudioFile::UnwritableFieldName(const std::string& path,
                                                             const CVLMetaData& meta) {
    // A null record, or a file whose handler is not one of the Vorbis-comment ones, has no field
    // name to object to.
    if (!meta.cpp() || !HoldsVorbisComments(path))
        return std::nullopt;
    return vorbis_comment::FirstInvalidFieldName(*meta.cpp());
}

std::optional<CVLUnwritableNumber> CVLAudioFile::UnwritableNumber(const std::string& path,
                                                                  const CVLMetaData& meta) {
    // Only files the SMp4File handler serves are checked for numbers their fields cannot hold.
    if (!meta.cpp() || !HandledByAnyOf(path, {"SMp4File"}))
        return std::nullopt;
    const std::optional<lib4pm::unwritable_number> number =
        Mp4UnwritableNumber(path.c_str(), *meta.cpp());
    if (!number)
        return std::nullopt;
    // The field name is copied into a std::string the result owns, together with the value, the
    // allowed least and most, and `below`.
    return CVLUnwritableNumber{std::string(number->field), number->value, number->least,
                               number->most, number->below};
}

void CVLAudioFile::JoinDateOfCopy(CVLMetaData& copy, const CVLMetaData& source) {
    // An ID3v2.4 tag keeps no TDAT: its DATE is a TXXX frame of its own.
    const std::string_view read =
        source.cpp() ? source.cpp()->InfoGet(meta_data::info::tag_read) : "";
    // The source's "tag_read" is read only when its record exists and is "" otherwise, so reaching
    // the join proves that source.cpp() is non-null as well.
    if (!copy.cpp() || (read != "ID3v2.3" && read != "ID3v2.2"))
        return;
    // Joins the time the source kept from its ID3v2.3 or ID3v2.2 tag into the copy's date.
    JoinID3v2Date(*copy.cpp(), source.cpp()->InfoGet(kInfoID3v2Time));
}

void CVLAudioFile::AddFieldMapping(const std::string& tag_kind, const std::string& source,
                                   const std::string& target) {
    ::AddFieldMapping(tag_kind.c_str(), source.c_str(), target.c_str());
}

void CVLAudioFile::RemoveFieldMappings() {
    ::RemoveFieldMappings();
}

void CVLAudioFile::ReplaceFieldMappings(const std::vector<CVLFieldMapping>& mappings) {
    // Each mapping becomes a shared SFieldMapping, and the list is passed over in a single call
    // rather than rule by rule.
    field_mapping_list rules;
    rules.reserve(mappings.size());
    for (const CVLFieldMapping& mapping : mappings) {
        rules.push_back(std::make_shared<SFieldMapping>(
            SFieldMapping{mapping.tag_kind, mapping.source, mapping.target}));
    }
    ::ReplaceFieldMappings(std::move(rules));
}

std::int64_t CVLAudioFile::ID3v2Type() {
    return ::GetID3v2Type();
}

// The signed 64-bit value is cut to 32 bits before it becomes a VLTagID3v2Type.
void CVLAudioFile::SetID3v2Type(std::int64_t type) {
    ::SetID3v2Type(static_cast<VLTagID3v2Type>(static_cast<std::uint32_t>(type)));
}
