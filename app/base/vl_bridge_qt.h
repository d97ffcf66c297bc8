// QString adapters over the engine's bridge classes, which take and give UTF-8. File paths are
// converted with the file system's own encoding (QFile::encodeName), so that a path keeps the
// bytes it has on disk; field names and values are UTF-8.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/cvl_audio_file.h"
#include "bridge/cvl_metadata.h"

namespace vlbridge {

// Text to the engine (UTF-8) and back; a text the engine could not give as UTF-8 (absent)
// becomes the empty text.
std::string toEngine(const QString& text);
QString fromEngine(const std::optional<std::string>& text);
QString fromEngine(const std::string& text);

// A file path as the bytes the file system uses, and back.
std::string toEnginePath(const QString& path);
QString fromEnginePath(const std::string& path);

// The file operations of CVLAudioFile with QString paths; results as CVLAudioFile gives them.
VLAudioFileResult readData(const QString& path, std::uint64_t subsong, std::int64_t tagTypes,
                           const CVLMetaData& meta, const CVLMetaDataStore& store);
VLAudioFileResult readTag(const QString& path, std::uint64_t subsong, std::int64_t tagTypes,
                          const CVLMetaData& meta, const CVLMetaDataStore& store);
VLAudioFileResult writeTag(const QString& path, std::uint64_t subsong, std::int64_t tagTypes,
                           const CVLMetaData& meta, const CVLMetaDataStore& store);
VLAudioFileResult removeTag(const QString& path, std::uint64_t subsong, std::int64_t tagTypes);

// The record operations the application uses, in QString form.
QString metaGet(const CVLMetaData& meta, const QString& name, std::uint64_t index = 0);
QString metaFormat(const CVLMetaData& meta, const QString& name,
                   const QString& separator = QStringLiteral(", "));
bool metaExists(const CVLMetaData& meta, const QString& name);
void metaSet(CVLMetaData& meta, const QString& name, const QString& value);
void metaAdd(CVLMetaData& meta, const QString& name, const QString& value);
void metaAppendValue(CVLMetaData& meta, const QString& name, const QString& value,
                     const QString& separator, std::uint64_t index = 0);
void metaRemoveField(CVLMetaData& meta, const QString& name);

QString infoGet(const CVLMetaData& meta, const QString& name);
void infoSet(CVLMetaData& meta, const QString& name, const QString& value);
void infoSetFilename(CVLMetaData& meta, const QString& fileName);
void infoSetFolderpath(CVLMetaData& meta, const QString& folderPath);
// The "path", "folderpath" and "filename_ext" information fields.
QString infoGetFilepath(const CVLMetaData& meta);
QString infoGetFolderpath(const CVLMetaData& meta);
QString infoGetFilename(const CVLMetaData& meta);

}  // namespace vlbridge
