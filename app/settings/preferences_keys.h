// The names of the user settings, one constant per key, so that every subsystem reads and writes
// the same key. Plain Boolean, integer and string settings are read and written through
// Preferences::boolForKey, integerForKey, stringForKey and setValue by the subsystem that owns
// them; structured settings through the typed accessors of Preferences.
#pragma once

namespace vlprefkey {

// Registered defaults (see Preferences::registeredDefaults).
inline constexpr char autoNumberingTrack[] = "AutoNumberingTrack";
inline constexpr char autoNumberingTrackLeadingZeros[] = "AutoNumberingTrackLeadingZeros";
inline constexpr char copyFormat[] = "CopyFormat";
inline constexpr char coverFileName[] = "CoverFileName";
inline constexpr char genreUseStandard[] = "GenreUseStandard";
inline constexpr char fieldMappingsEnabled[] = "FieldMappingsEnabled";
inline constexpr char fileListAutoSelect[] = "FileListAutoSelect";
inline constexpr char fileListSortKey[] = "FileListSortKey";
inline constexpr char fileListSortAscending[] = "FileListSortAscending";
inline constexpr char playlistFileName[] = "PlaylistFileName";
inline constexpr char playlistFileExtension[] = "PlaylistFileExtension";
inline constexpr char startupFolderType[] = "StartupFolderType";
inline constexpr char tagFieldsCollectCustomFields[] = "TagFieldsCollectCustomFields";
inline constexpr char tagFieldsUseCustom[] = "TagFieldsUseCustom";
inline constexpr char tagFieldsUseStandard[] = "TagFieldsUseStandard";
inline constexpr char tagTypeMP3Read[] = "TagTypeMP3Read";
inline constexpr char tagTypeMP3Write[] = "TagTypeMP3Write";
inline constexpr char tagTypeMP3Remove[] = "TagTypeMP3Remove";
inline constexpr char tagID3v2Type[] = "TagID3v2Type";

// Lists and structured values kept by Preferences.
inline constexpr char columns[] = "Columns";
inline constexpr char tagPanelFields[] = "TagPanelFields";
inline constexpr char fieldMappings[] = "FieldMappings";
inline constexpr char actionGroups[] = "ActionGroups";
inline constexpr char tagFieldsCustomFields[] = "TagFieldsCustomFields";
inline constexpr char genreCustomGenres[] = "GenreCustomGenres";
inline constexpr char startupFolderFixedURL[] = "StartupFolderFixedURL";
inline constexpr char lastOpenURLs[] = "LastOpenURLs";
inline constexpr char language[] = "Language";
inline constexpr char windowState[] = "WindowState";
inline constexpr char genreUseCustom[] = "GenreUseCustom";
inline constexpr char genreCollectCustomGenres[] = "GenreCollectCustomGenres";
inline constexpr char fileListRowSizeStyle[] = "FileListRowSizeStyle";
inline constexpr char tagSourcesMusicBrainzCoverSizeType[] = "TagSourcesMusicBrainzCoverSizeType";

// Model.
inline constexpr char preserveFileModificationDate[] = "PreserveFileModificationDate";
inline constexpr char securityScopedBookmarks[] = "SecurityScopedBookmarks";
// The folders the user opened, newest first (the bookmark service notes them).
inline constexpr char recentDocumentURLs[] = "RecentDocumentURLs";

// Conversions.
inline constexpr char convertFilenameToTagFormatString[] = "ConvertFilenameToTagFormatString";
inline constexpr char convertTagToTagFormatString[] = "ConvertTagToTagFormatString";
inline constexpr char convertTagToTagField[] = "ConvertTagToTagField";
inline constexpr char convertTextFileToTagFormatString[] = "ConvertTextFileToTagFormatString";
inline constexpr char convertTextFileToTagFilePath[] = "ConvertTextFileToTagFilePath";
inline constexpr char convertTextFileToTagImportType[] = "ConvertTextFileToTagImportType";
inline constexpr char convertFilenameToTagFormatStrings[] = "ConvertFilenameToTagFormatStrings";
inline constexpr char convertTagToTagFormatStrings[] = "ConvertTagToTagFormatStrings";
inline constexpr char convertTextFileToTagFormatStrings[] = "ConvertTextFileToTagFormatStrings";

// File list.
inline constexpr char fileListDoubleClickAction[] = "FileListDoubleClickAction";

// Tag panel and tools.
inline constexpr char autoNumberingTrackTotal[] = "AutoNumberingTrackTotal";
inline constexpr char autoNumberingTrackResetFolders[] = "AutoNumberingTrackResetFolders";
inline constexpr char autoNumberingDisc[] = "AutoNumberingDisc";
inline constexpr char autoNumberingDiscTotal[] = "AutoNumberingDiscTotal";
inline constexpr char autoNumberingDiscLeadingZeros[] = "AutoNumberingDiscLeadingZeros";
inline constexpr char convertTagToFilenameFormatString[] = "ConvertTagToFilenameFormatString";
inline constexpr char convertTagToFilenameFormatStrings[] = "ConvertTagToFilenameFormatStrings";

// Application shell.
inline constexpr char lastOpenDirectory[] = "LastOpenDirectory";
inline constexpr char lastCopyMoveDirectory[] = "LastCopyMoveDirectory";
inline constexpr char exportFormats[] = "ExportFormats";

// Tag sources.
inline constexpr char tagSourcesWindowState[] = "TagSourcesWindowState";
inline constexpr char tagSourcesLastUsed[] = "TagSourcesLastUsed";
inline constexpr char tagSourcesLastUsedCustom[] = "TagSourcesLastUsedCustom";

// Preferences window.
inline constexpr char convertTagToFilenameReplacements[] = "ConvertTagToFilenameReplacements";
inline constexpr char exportFileName[] = "ExportFileName";
inline constexpr char exportFileExtension[] = "ExportFileExtension";
inline constexpr char playlistFileNameHistory[] = "PlaylistFileNameHistory";
inline constexpr char exportFileNameHistory[] = "ExportFileNameHistory";
inline constexpr char copyFormatHistory[] = "CopyFormatHistory";

// The action editors' remembered inputs ("Action..." keys) are named by their dialogs.
inline constexpr char actionGroupsWindowState[] = "ActionGroupsWindowState";

}  // namespace vlprefkey
