// What the Assign Track Numbers dialog hands its caller: which of track and disc numbers to
// write, where each count begins, whether totals and leading zeros are written and whether track
// numbers restart in every folder. The seven yes/no options live in the settings as soon as
// they are clicked; the four numbers only as long as the dialog. Nothing here numbers files: the
// caller writes TRACK and DISCNUMBER from the record.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "settings/preferences_keys.h"

class Preferences;

struct AutoNumberingSettings {
    bool numberTracks = false;
    bool writeTrackTotal = false;
    bool trackLeadingZeros = false;
    bool trackResetFolders = false;
    bool numberDiscs = false;
    bool writeDiscTotal = false;
    bool discLeadingZeros = false;
    std::int64_t trackBeginAt = 1;
    std::int64_t trackTotal = 1;
    std::int64_t discBeginAt = 1;
    std::int64_t discTotal = 0;

    bool operator==(const AutoNumberingSettings&) const = default;
};

namespace vlautonumbering {

// The seven options, in the order of the dialog's check boxes and of the record's fields.
enum class Option {
    numberTracks,
    writeTrackTotal,
    trackLeadingZeros,
    trackResetFolders,
    numberDiscs,
    writeDiscTotal,
    discLeadingZeros,
};
inline constexpr std::size_t kOptionCount = 7;

// The settings key of each option, indexed by Option.
inline constexpr std::array<const char*, kOptionCount> kOptionKeys = {
    vlprefkey::autoNumberingTrack,
    vlprefkey::autoNumberingTrackTotal,
    vlprefkey::autoNumberingTrackLeadingZeros,
    vlprefkey::autoNumberingTrackResetFolders,
    vlprefkey::autoNumberingDisc,
    vlprefkey::autoNumberingDiscTotal,
    vlprefkey::autoNumberingDiscLeadingZeros,
};

// The option as stored now; an option never stored reads its registered default (true for
// numbering tracks and for track leading zeros, false for the others).
bool storedOption(const Preferences& preferences, Option option);
void storeOption(Preferences& preferences, Option option, bool on);

// The numbers the dialog holds while it is open.
struct Numbers {
    std::int64_t trackBeginAt = 1;
    std::int64_t trackTotal = 1;
    std::int64_t discBeginAt = 1;
    std::int64_t discTotal = 0;
};

// The record: the options as stored at this moment, the beginnings as typed, and each total as
// typed only while its option is on; otherwise the caller's default total, so that a number
// typed into a field that was then switched off is never used.
AutoNumberingSettings settings(const Preferences& preferences, const Numbers& numbers,
                               std::int64_t defaultTrackTotal, std::int64_t defaultDiscTotal);

// The whole number a number field holds: 0 for the empty text (and for any text that does not
// read as a base-10 integer, which the field's check keeps out).
std::int64_t integerValue(const QString& text);

}  // namespace vlautonumbering
