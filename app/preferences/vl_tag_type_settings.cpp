/*
 * Maps the tag-types pane's nine check boxes onto bits of three integer masks kept in Preferences,
 * and lists the items of the ID3v2 version pop-up. Both tables are built once in function-local
 * statics and handed out by reference, so pointers from tagTypeBoxNamed stay valid for the rest of
 * the run. Reads go through Preferences::integerForKey, so an absent key yields the registered
 * default mask. Each write reads the current mask and changes only one bit of it.
 */
#include "preferences/vl_tag_type_settings.h"

#include <QCoreApplication>

#include "settings/preferences.h"

const std::array<VLTagTypeBox, 9>& tagTypeBoxes() {
    using namespace vlprefkey;
    // Rows are grouped as read, write and remove, and each group holds the three tag kinds.
    // tagTypeBoxNamed matches these object names exactly.
    static const std::array<VLTagTypeBox, 9> boxes{{
        {"mp3ReadID3v1", tagTypeMP3Read, vltagkindbit::id3v1},
        {"mp3ReadID3v2", tagTypeMP3Read, vltagkindbit::id3v2},
        {"mp3ReadAPE", tagTypeMP3Read, vltagkindbit::apev2},
        {"mp3WriteID3v1", tagTypeMP3Write, vltagkindbit::id3v1},
        {"mp3WriteID3v2", tagTypeMP3Write, vltagkindbit::id3v2},
        {"mp3WriteAPEv2", tagTypeMP3Write, vltagkindbit::apev2},
        {"mp3RemoveID3v1", tagTypeMP3Remove, vltagkindbit::id3v1},
        {"mp3RemoveID3v2", tagTypeMP3Remove, vltagkindbit::id3v2},
        {"mp3RemoveAPE", tagTypeMP3Remove, vltagkindbit::apev2},
    }};
    return boxes;
}

const VLTagTypeBox* tagTypeBoxNamed(const QString& objectName) {
    for (const VLTagTypeBox& box : tagTypeBoxes()) {
        if (objectName == QLatin1String(box.objectName))
            return &box;
    }
    return nullptr;
}

bool maskHasBit(qint64 mask, qint64 bit) {
    return (mask & bit) != 0;
}

qint64 maskWithBit(qint64 mask, qint64 bit, bool on) {
    // Clears the bit, then ORs it back in when on: mask 3 with bit 2 off gives 1, and mask 1 with
    // bit 8 on gives 9.
    return (mask & ~bit) | (on ? bit : 0);
}

bool tagTypeBoxIsOn(const Preferences& preferences, const VLTagTypeBox& box) {
    return maskHasBit(preferences.integerForKey(QLatin1String(box.key)), box.bit);
}

void storeTagTypeBox(Preferences& preferences, const VLTagTypeBox& box, bool on) {
    const QString key = QLatin1String(box.key);
    // The base is integerForKey, so the first click on an absent key starts from the registered
    // default: write mask 3 with APEv2 turned on stores 11.
    preferences.setValue(key, maskWithBit(preferences.integerForKey(key), box.bit, on));
}

bool id3v2VersionChoiceEnabled(const Preferences& preferences) {
    return maskHasBit(preferences.tagTypeMP3Write(), vltagkindbit::id3v2);
}

const QList<VLID3v2VersionItem>& id3v2VersionItems() {
    // Listed newest version first. The values are not indices, so the pop-up goes through
    // id3v2VersionItemIndex: stored value 1 is index 1, and value 3 is index 0.
    static const QList<VLID3v2VersionItem> items{
        {3, QCoreApplication::translate("TagTypes", "ID3v2.4 (UTF-8)")},
        {1, QCoreApplication::translate("TagTypes", "ID3v2.3 (UTF-16)")},
        {0, QCoreApplication::translate("TagTypes", "ID3v2.3 (ISO-8859-1)")},
    };
    return items;
}

int id3v2VersionItemIndex(qint64 value) {
    const QList<VLID3v2VersionItem>& items = id3v2VersionItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].value == value)
            return int(i);
    }
    // A stored value that no item carries, such as 2, gives -1.
    return -1;
}

bool manageMappingsEnabled(const Preferences& preferences) {
    return preferences.boolForKey(QString::fromLatin1(vlprefkey::fieldMappingsEnabled));
}
