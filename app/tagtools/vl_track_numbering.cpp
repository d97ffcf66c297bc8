#include "tagtools/vl_track_numbering.h"

#include <initializer_list>

#include "base/vl_bridge_qt.h"

namespace {

// Separate total fields a file may carry beside its number: they get the total the number is
// written with, so that players show no stale total; a file without one gets none.
void updateTotalFields(CVLMetaData& record, std::initializer_list<const char*> names,
                       const QString& total) {
    for (const char* name : names) {
        if (vlbridge::metaExists(record, QString::fromLatin1(name)))
            vlbridge::metaSet(record, QString::fromLatin1(name), total);
    }
}

}  // namespace

std::vector<std::vector<CVLMetaData>> metasGroupedByFolder(const VLModelSnapshot& snapshot,
                                                           const VLRowSet& rows) {
    std::vector<std::vector<CVLMetaData>> groups;
    QString previousFolder;
    for (const std::int64_t row : rows) {
        const std::optional<CVLMetaData> meta = snapshot.visibleMeta(row);
        if (!meta)
            continue;
        const QString folder = vlbridge::infoGetFolderpath(*meta);
        if (groups.empty() || folder != previousFolder)
            groups.emplace_back();
        groups.back().push_back(*meta);
        previousFolder = folder;
    }
    return groups;
}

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
        return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
    };
    if (total > 0)
        return padded(number) + u'/' + padded(total);
    return padded(number);
}

VLNumberingWriteLists numberedMetas(const std::vector<std::vector<CVLMetaData>>& groups,
                                    const AutoNumberingSettings& settings) {
    VLNumberingWriteLists lists;
    const int discWidth =
        numberWidth(settings.discBeginAt + settings.discTotal - 1, settings.discLeadingZeros);
    std::int64_t offset = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<CVLMetaData>& group = groups[g];
        const std::int64_t size = std::int64_t(group.size());
        const std::int64_t total = settings.trackResetFolders ? size : settings.trackTotal;
        if (settings.trackResetFolders)
            offset = 0;
        const int trackWidth =
            numberWidth(settings.trackBeginAt + total - 1, settings.trackLeadingZeros);
        for (std::int64_t j = 0; j < size; ++j) {
            const CVLMetaData& meta = group[std::size_t(j)];
            CVLMetaData numbered;
            numbered.copy(meta);
            if (settings.numberTracks) {
                const std::int64_t number = settings.trackBeginAt + offset + j;
                vlbridge::metaSet(
                    numbered, QStringLiteral("TRACK"),
                    numberText(number, trackWidth, settings.writeTrackTotal ? total : 0));
                if (settings.writeTrackTotal && total > 0)
                    updateTotalFields(numbered, {"TRACKTOTAL", "TOTALTRACKS"},
                                      numberText(total, trackWidth));
            }
            if (settings.numberDiscs) {
                const std::int64_t number = settings.discBeginAt + std::int64_t(g);
                vlbridge::metaSet(numbered, QStringLiteral("DISCNUMBER"),
                                  numberText(number, discWidth,
                                             settings.writeDiscTotal ? settings.discTotal : 0));
                if (settings.writeDiscTotal && settings.discTotal > 0)
                    updateTotalFields(numbered, {"DISCTOTAL", "TOTALDISCS"},
                                      numberText(settings.discTotal, discWidth));
            }
            lists.metas.push_back(meta);
            lists.metasWrite.push_back(std::move(numbered));
        }
        offset += size;
    }
    return lists;
}
