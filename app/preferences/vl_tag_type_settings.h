// The settings of the tag-types pane: which tag kinds of MP3 files are read, written and removed
// (three masks of tag-kind bits), the ID3v2 version written, and whether the field mappings are
// applied. The pane keeps nothing of its own: every click is stored at once.
#pragma once

#include <QList>
#include <QString>
#include <array>

class Preferences;

// The tag-kind bits of the masks, as the engine reads them.
namespace vltagkindbit {
inline constexpr qint64 id3v1 = 1;
inline constexpr qint64 id3v2 = 2;
inline constexpr qint64 apev2 = 8;
}  // namespace vltagkindbit

// One of the nine check boxes: its object name, the key of its mask and its bit.
struct VLTagTypeBox {
    const char* objectName;
    const char* key;
    qint64 bit;
};

// The nine boxes: read ID3v1, ID3v2, APE; write ID3v1, ID3v2, APEv2; remove ID3v1, ID3v2, APE.
const std::array<VLTagTypeBox, 9>& tagTypeBoxes();
// The box with that object name, or none.
const VLTagTypeBox* tagTypeBoxNamed(const QString& objectName);

// Whether the mask has the bit.
bool maskHasBit(qint64 mask, qint64 bit);
// The mask with only that bit changed; every other bit keeps its value.
qint64 maskWithBit(qint64 mask, qint64 bit, bool on);
// The box's state as stored: its key's mask (the registered default when absent).
bool tagTypeBoxIsOn(const Preferences& preferences, const VLTagTypeBox& box);
// Reads the box's mask again and stores it with the box's bit set or cleared.
void storeTagTypeBox(Preferences& preferences, const VLTagTypeBox& box, bool on);
// The version pop-up is enabled exactly while the write mask has ID3v2.
bool id3v2VersionChoiceEnabled(const Preferences& preferences);

// The items of the version pop-up, in order: the value handed to the engine and stored under
// "TagID3v2Type", and the title naming the version and the text encoding.
struct VLID3v2VersionItem {
    qint64 value;
    QString title;
};
const QList<VLID3v2VersionItem>& id3v2VersionItems();
// The index of the item with the stored value, or -1.
int id3v2VersionItemIndex(qint64 value);

// The field-mapping editor's button is enabled exactly while "FieldMappingsEnabled" is on.
bool manageMappingsEnabled(const Preferences& preferences);
