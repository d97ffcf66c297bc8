// What the settings form of a user-defined tag source shows and records, without widgets: the
// items of its definition (translated into the user's language), the values each control starts
// with, and how an edit changes the user's values.
//
// A definition is a JSON object: "key" (the source's settings name), "title", "settings" (a list
// of items: "key", "type" of "string", "number", "bool", "separator" or "heading", "title",
// "description", "default", "choices") and "localizations" (language code to a list of
// translations: "key", "title", "description"). Entries of the wrong JSON type count as missing.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "tagsources/script/vl_json_value.h"

// The language of the translations: the first of the preferred languages cut at its first "-"
// ("fr-CA" gives "fr"); "en" without one ("C", the locale of no language, counts as none).
QString tagSourceSettingsLanguage(const QStringList& preferredLanguages);

// The window's title: the translation of the definition's own key, else its "title", else
// "Tag Sources Settings".
QString tagSourceSettingsWindowTitle(const VLJSONValue& definition, const QString& language);

struct VLTagSourceSettingsItem {
    enum class Type { string, number, boolean, separator, heading, other };
    Type type = Type::other;
    QString key;
    // Translated where a translation gives a non-empty text (a number item keeps its own title).
    QString title;
    QString description;
    // A string item's pop-up entries; empty: a text field.
    QStringList choices;
    // The text a text field, a number field or a pop-up starts with.
    QString text;
    // Whether a check box starts on.
    bool checked = false;
};

// The form's items in order, with the values they show for the user's values.
QList<VLTagSourceSettingsItem> tagSourceSettingsItems(const VLJSONValue& definition,
                                                      const VLJSONValue& userSettings,
                                                      const QString& language);

// The user's values with the key set to the value; unchanged when they are no JSON object
// (a definition without key has no place to keep edits).
VLJSONValue recordTagSourceSetting(const VLJSONValue& userSettings, const QString& key,
                                   const VLJSONValue& value);
// What a number field's text records: its whole number, 0 when empty or unreadable.
VLJSONValue tagSourceSettingNumber(const QString& fieldText);
