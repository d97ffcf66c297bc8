// Writing M3U playlists: the text of a plain or extended playlist of files, naming each file by
// its absolute path or by its path relative to the playlist's folder. The text is built so that
// the playlist reader (vl_playlist_reader.h) gives back exactly the files written, in order.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"

class Preferences;

// The two choices of the playlist save panel; the raw values are the integers stored in the
// settings and the tags of the accessory's pop-up items.
enum class PlaylistFormat { plain = 0, extended = 1 };
enum class PlaylistPathFormat { relative = 0, absolute = 1 };

// The case of a raw value; none for any other number.
std::optional<PlaylistFormat> playlistFormatFromRawValue(qint64 rawValue);
std::optional<PlaylistPathFormat> playlistPathFormatFromRawValue(qint64 rawValue);

struct PlaylistAccessoryConfiguration {
    PlaylistFormat playlistFormat = PlaylistFormat::plain;
    PlaylistPathFormat playlistPathFormat = PlaylistPathFormat::relative;

    bool operator==(const PlaylistAccessoryConfiguration&) const = default;
};

// "PlaylistFormat" and "PlaylistPathFormat" as the playlist command reads them: 1 selects
// extended and absolute, any other value (or none) plain and relative.
PlaylistAccessoryConfiguration loadPlaylistConfiguration(const Preferences& preferences);
// Stores the two raw values under the same keys.
void storePlaylistConfiguration(Preferences& preferences,
                                const PlaylistAccessoryConfiguration& configuration);

// The "#EXTINF:" text of a file: "%_length_seconds%, %artist% - %title%" evaluated against the
// record (no dynamic fields), every line-break character of it turned into a blank so that the
// reader never takes part of a tag value for a path.
QString extendedInfoText(const CVLMetaData& meta);

// The whole playlist text: lines separated by LF, none after the last. Plain: one path per file.
// Extended: "#EXTM3U", then per file its "#EXTINF:" line and its path. Records without a file
// path, and files whose path holds a line-break character (the reader would cut it), are left
// out (the latter logged). Relative paths are taken against the folder of `playlistURL`; one that
// would begin with "#" or "{" (which the reader skips) is written with a leading "./".
QString writeM3UPlaylist(const std::vector<CVLMetaData>& metas, const QUrl& playlistURL,
                         PlaylistFormat format, PlaylistPathFormat pathFormat);
