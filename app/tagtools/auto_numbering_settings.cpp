/*
 * Reads and writes the seven yes/no numbering options in the preferences, each under the key that
 * its Option value indexes in kOptionKeys. It also builds the record the dialog hands its caller
 * from the options as stored and from the dialog's four numbers.
 */
#include "tagtools/auto_numbering_settings.h"

#include "settings/preferences.h"

namespace vlautonumbering {

namespace {

QString optionKey(Option option) {
    // std::array::at throws std::out_of_range for an index past the seventh option instead of
    // reading beyond the key table.
    return QString::fromLatin1(kOptionKeys.at(static_cast<std::size_t>(option)));
}

}  // namespace

bool storedOption(const Preferences& preferences, Option option) {
    return preferences.boolForKey(optionKey(option));
}

void storeOption(Preferences& preferences, Option option, bool on) {
    preferences.setValue(optionKey(option), on);
}

AutoNumberingSettings settings(const Preferences& preferences, const Numbers& numbers,
                               std::int64_t defaultTrackTotal, std::int64_t defaultDiscTotal) {
    AutoNumberingSettings result;
    result.numberTracks = storedOption(preferences, Option::numberTracks);
    result.writeTrackTotal = storedOption(preferences, Option::writeTrackTotal);
    result.trackLeadingZeros = storedOption(preferences, Option::trackLeadingZeros);
    result.trackResetFolders = storedOption(preferences, Option::trackResetFolders);
    result.numberDiscs = storedOption(preferences, Option::numberDiscs);
    result.writeDiscTotal = storedOption(preferences, Option::writeDiscTotal);
    result.discLeadingZeros = storedOption(preferences, Option::discLeadingZeros);
    result.trackBeginAt = numbers.trackBeginAt;
    // Example: with writeTrackTotal off, a typed total of 12 and a default of 9, trackTotal
    // becomes 9.
    result.trackTotal = result.writeTrackTotal ? numbers.trackTotal : defaultTrackTotal;
    result.discBeginAt = numbers.discBeginAt;
    result.discTotal = result.writeDiscTotal ? numbers.discTotal : defaultDiscTotal;
    return result;
}

std::int64_t integerValue(const QString& text) {
    bool ok = false;
    // Base-10 parsing fails on empty text, on a lone sign and on a value beyond the qlonglong
    // range; each of these gives 0.
    const qlonglong value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

}  // namespace vlautonumbering
