/*
 * Holds the non-widget logic of the list sheets: trimming and upper-casing typed names, dropping
 * incomplete field mappings, reading and storing the custom field and genre lists with their
 * collect switches, and gathering candidate names. The helpers in the anonymous namespace feed
 * currentCustomNames: fieldNamesOf or genresOf pull engine strings from each shown file, and
 * gathered trims them, drops blanks and repeats and sorts the rest. The add commands pair
 * currentCustomNames or standardCustomNames with appendNewNames, whose answer is the row to
 * select.
 */
#include "preferences/vl_list_sheet_rules.h"

#include <QCoreApplication>

#include "base/vl_bridge_qt.h"
#include "base/vl_string_lists.h"
#include "base/vl_unicode.h"
#include "settings/preferences.h"
#include "settings/vl_genre_service.h"

namespace {

// A name counts as blank when nothing is left after trimming white space, so "   " is blank.
bool isBlank(const QString& text) {
    return vlunicode::trimmedWhitespace(text).isEmpty();
}

// Trimmed, non-blank names without repeats, in the plain order.
QStringList gathered(const QStringList& names) {
    QStringList kept;
    for (const QString& name : names) {
        const QString trimmed = vlunicode::trimmedWhitespace(name).toString();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    // Trimming happens first, so names differing only in surrounding white space reach
    // withoutRepeats as the same text; sorting comes last.
    kept = withoutRepeats(kept);
    sortPlain(kept);
    return kept;
}

QStringList fieldNamesOf(const CVLMetaData& meta) {
    QStringList names;
    // Every field index below metaGetCount contributes its name, repeats included; gathered
    // removes them afterwards.
    for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i) {
        names.append(vlbridge::fromEngine(meta.metaEnumName(i)));
    }
    return names;
}

QStringList genresOf(const CVLMetaData& meta) {
    QStringList genres;
    const std::uint64_t field = meta.metaFind("GENRE");
    // The all-ones value is compared as metaFind's not-found result; such a file adds no genres.
    if (field == std::uint64_t(-1))
        return genres;
    // Only the one field metaFind returned is read, each of its values in order.
    for (std::uint64_t j = 0; j < meta.metaEnumValueCount(field); ++j) {
        genres.append(vlbridge::fromEngine(meta.metaEnumValue(field, j)));
    }
    return genres;
}

}  // namespace

std::optional<qsizetype> rowAfterRemoval(std::optional<qsizetype> rememberedRow,
                                         qsizetype rowsLeft) {
    // Examples: remembered 5 with 3 rows left gives 2; remembered 1 with 3 left gives 1; no
    // remembered row, a negative one or no rows left gives none.
    if (!rememberedRow || *rememberedRow < 0 || rowsLeft <= 0)
        return std::nullopt;
    return std::min(*rememberedRow, rowsLeft - 1);
}

QString editedName(const QString& typed, bool upperCase) {
    const QStringView trimmed = vlunicode::trimmedWhitespace(typed);
    // trimmedWhitespace answers a view into typed, so an owned QString is built here in both
    // cases.
    return upperCase ? vlunicode::uppercased(trimmed) : trimmed.toString();
}

VLFieldMappingConfig newFieldMapping() {
    return {VLFieldMappingType::vorbisComment, QString(), QString()};
}

VLFieldMappingList completeFieldMappings(const VLFieldMappingList& mappings) {
    VLFieldMappingList complete;
    for (const VLFieldMappingConfig& mapping : mappings) {
        // A rule with only one side filled is dropped rather than stored half-empty; both sides
        // are tested after trimming but kept untrimmed.
        if (!isBlank(mapping.source) && !isBlank(mapping.target))
            complete.append(mapping);
    }
    return complete;
}

void storeFieldMappingsSheet(Preferences& preferences, const VLFieldMappingList& mappings) {
    preferences.setFieldMappings(completeFieldMappings(mappings));
}

QStringList storedCustomList(const Preferences& preferences, VLCustomList list) {
    // Any list value other than fields reads the genres.
    return list == VLCustomList::fields ? preferences.customTagFields()
                                        : preferences.customGenres();
}

bool storedCollectSwitch(const Preferences& preferences, VLCustomList list) {
    return preferences.boolForKey(QString::fromLatin1(
        list == VLCustomList::fields ? vlprefkey::tagFieldsCollectCustomFields
                                     : vlprefkey::genreCollectCustomGenres));
}

QString newCustomName(VLCustomList list) {
    return list == VLCustomList::fields ? QCoreApplication::translate("CustomLists", "New Field")
                                        : QCoreApplication::translate("CustomLists", "New Genre");
}

QStringList standardCustomNames(VLCustomList list) {
    if (list == VLCustomList::fields)
        return Preferences::predefinedAllTagFields();
    // Genre names come from the shared genre service and are sorted, whereas field names keep
    // their predefined order.
    QStringList genres = VLGenreService::shared().names();
    sortPlain(genres);
    return genres;
}

QStringList currentCustomNames(VLCustomList list, const std::vector<CVLMetaData>& shownFiles) {
    QStringList names;
    for (const CVLMetaData& meta : shownFiles)
        names.append(list == VLCustomList::fields ? fieldNamesOf(meta) : genresOf(meta));
    return gathered(names);
}

std::optional<qsizetype> appendNewNames(QStringList& names, const QStringList& candidates) {
    const qsizetype before = names.size();
    for (const QString& candidate : candidates) {
        // Because names grows inside the loop, a candidate that occurs twice in candidates is
        // checked against its own earlier append.
        if (!containsText(names, candidate))
            names.append(candidate);
    }
    // Example: names holds 3 entries and two candidates are new; they land at rows 3 and 4 and the
    // answer is 3.
    return names.size() > before ? std::optional<qsizetype>(before) : std::nullopt;
}

void storeCustomListSheet(Preferences& preferences, VLCustomList list, const QStringList& names,
                          bool collect) {
    if (list == VLCustomList::fields) {
        QStringList kept;
        // Only field names are filtered for blanks here; genre names are passed on unfiltered.
        for (const QString& name : names) {
            if (!isBlank(name))
                kept.append(name);
        }
        preferences.setCustomTagFields(kept);
        preferences.setValue(QString::fromLatin1(vlprefkey::tagFieldsCollectCustomFields),
                             collect);
    } else {
        preferences.setCustomGenres(names);
        preferences.setValue(QString::fromLatin1(vlprefkey::genreCollectCustomGenres), collect);
    }
}
