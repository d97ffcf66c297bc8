// Names of the information fields that the record helpers and the audio-file facade write.
// The helpers themselves are non-virtual members of meta_data::IMetaData_v2 (core/metadata.h):
// MetaExists, MetaRemove, MetaRemoveIndex, MetaRemoveAll, MetaAdd, MetaGet, MetaFormat,
// MetaAppendValue, MetaSetMultiple, MetaHasValue, MetaFindPrefix, MetaGetTotalValueCount,
// MetaGetTrackNumber, IsEmpty, InfoExists, InfoGet, InfoRemove, InfoRemoveIndex, InfoGetInt,
// InfoSetInt, InfoSetFloat, InfoSetLength, InfoAppend, InfoSetFilename, InfoSetFolderpath.
#pragma once

#include "core/metadata.h"

namespace meta_data::info {

// Written by InfoSetFilename and InfoSetFolderpath.
inline constexpr char filename_ext[] = "filename_ext";
inline constexpr char filename[] = "filename";
inline constexpr char extension[] = "extension";
inline constexpr char folderpath[] = "folderpath";
inline constexpr char directory[] = "directory";
inline constexpr char parent_directory[] = "parent_directory";
inline constexpr char path[] = "path";
// Written by InfoSetLength.
inline constexpr char length_seconds[] = "length_seconds";
inline constexpr char length[] = "length";
// Tag bookkeeping of the handlers and the facade.
inline constexpr char tag[] = "tag";
inline constexpr char tag_read[] = "tag_read";
inline constexpr char tag_size[] = "tag_size";
inline constexpr char tag_size_prepended[] = "tag_size_prepended";
inline constexpr char tag_size_appended[] = "tag_size_appended";
inline constexpr char subsong[] = "subsong";
inline constexpr char subsong_count[] = "subsong_count";
// Stream information read by the bridge's typed getters.
inline constexpr char bitrate[] = "bitrate";
inline constexpr char samplerate[] = "samplerate";
inline constexpr char codec[] = "codec";
inline constexpr char mode[] = "mode";
inline constexpr char vbr[] = "vbr";

}  // namespace meta_data::info
