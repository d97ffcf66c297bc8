/*
 * Builds the writes of the auto-numbering command. Rows of a model snapshot are gathered into runs
 * of records that share a folder, and each run counts as one disc. numberedMetas then numbers
 * those runs, using numberWidth for the zero padding and numberText for the "number/total" text.
 * It sets total fields through updateTotalFields and returns each original record paired with its
 * numbered copy at the same index.
 */
#include "tagtools/vl_track_numbering.h"

#include "base/vl_bridge_qt.h"
#include "model/vl_track_totals.h"

namespace {

// Separate total fields a file may carry beside its number get the total the number is written
// with, so that players show no stale total; a file without one gets none. A Vorbis-comment file
// gets them when it is written, from the fields it holds then (another program may have renamed
// them since it was listed); any other file from its record now.
void updateTotalFields(CVLMetaData& record, vltotals::Count count, const QString& total) {
    if (!vltotals::holdsVorbisComments(vlbridge::infoGetFilepath(record)))
        vltotals::setTotals(record, count, vlbridge::toEngine(total));
}

}  // namespace

std::vector<std::vector<CVLMetaData>> metasGroupedByFolder(const VLModelSnapshot& snapshot,
                                                           const VLRowSet& rows) {
    std::vector<std::vector<CVLMetaData>> groups;
    QString previousFolder;
    for (const std::int64_t row : rows) {
        const std::optional<CVLMetaData> meta = snapshot.visibleMeta(row);
        // A row without a visible record is skipped without touching previousFolder, so folder A,
        // a hidden row, then folder A again still make one group.
        if (!meta)
            continue;
        const QString folder = vlbridge::infoGetFolderpath(*meta);
        // The groups.empty() test opens the first group whatever previousFolder holds at the
        // start.
        if (groups.empty() || folder != previousFolder)
            groups.emplace_back();
        groups.back().push_back(*meta);
        previousFolder = folder;
    }
    return groups;
}

// Examples: largest 12 gives 2, 150 gives 3, 1000 or more gives 4; a zero or negative largest also
// gives 2.
int numberWidth(std::int64_t largest, bool leadingZeros) {
    if (!leadingZeros)
        return 1;
    if (largest < 100)
        return 2;
    if (largest < 1000)
        return 3;
    return 4;
}

QString numberText(std::int64_t number, int width, std::int64_t total) {
    if (number < 0)
        return {};
    const auto padded = [width](std::int64_t n) {
        // The width is a minimum, so width 2 turns 7 into "07" but leaves 123 as "123".
        return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
    };
    // For example, numberText(3, 2, 12) gives "03/12".
    if (total > 0)
        return padded(number) + u'/' + padded(total);
    return padded(number);
}

VLNumberingWriteLists numberedMetas(const std::vector<std::vector<CVLMetaData>>& groups,
                                    const AutoNumberingSettings& settings) {
    VLNumberingWriteLists lists;
    // The disc width is worked out once because the disc settings are the same for every group;
    // begin 1 with 10 discs makes the largest 10, so the width is 2 with leading zeros.
    const int discWidth =
        numberWidth(settings.discBeginAt + settings.discTotal - 1, settings.discLeadingZeros);
    std::int64_t offset = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<CVLMetaData>& group = groups[g];
        const std::int64_t size = std::int64_t(group.size());
        const std::int64_t total = settings.trackResetFolders ? size : settings.trackTotal;
        // Without the reset, offset carries the sizes of earlier groups (see the end of the loop),
        // so groups of 3 and 4 starting at 1 number 1–3 and 4–7; with the reset both start at 1.
        if (settings.trackResetFolders)
            offset = 0;
        // The width is worked out for each group because its total can differ: begin 1 with total
        // 12 gives largest 12 and 2 digits.
        const int trackWidth =
            numberWidth(settings.trackBeginAt + total - 1, settings.trackLeadingZeros);
        for (std::int64_t j = 0; j < size; ++j) {
            const CVLMetaData& meta = group[std::size_t(j)];
            CVLMetaData numbered;
            // Numbers go into a copy, so the record pushed into lists.metas stays as it was read.
            numbered.copy(meta);
            if (settings.numberTracks) {
                const std::int64_t number = settings.trackBeginAt + offset + j;
                vlbridge::metaSet(
                    numbered, QStringLiteral("TRACK"),
                    numberText(number, trackWidth, settings.writeTrackTotal ? total : 0));
                // The total fields get the total padded like the number, so "05/12" goes with
                // "12".
                if (settings.writeTrackTotal && total > 0)
                    updateTotalFields(numbered, vltotals::Count::tracks,
                                      numberText(total, trackWidth));
            }
            if (settings.numberDiscs) {
                // Disc numbers follow the group index and never reset: the third folder with begin
                // 1 is disc 3.
                const std::int64_t number = settings.discBeginAt + std::int64_t(g);
                vlbridge::metaSet(numbered, QStringLiteral("DISCNUMBER"),
                                  numberText(number, discWidth,
                                             settings.writeDiscTotal ? settings.discTotal : 0));
                if (settings.writeDiscTotal && settings.discTotal > 0)
                    updateTotalFields(numbered, vltotals::Count::discs,
                                      numberText(settings.discTotal, discWidth));
            }
            // Both lists grow together, so index k of metas and of metasWrite refer to the same
            // file.
            lists.metas.push_back(meta);
            lists.metasWrite.push_back(std::move(numbered));
        }
        offset += size;
    }
    return lists;
}
