/*
 * Builds the rows of a tag source's settings form from its JSON definition and the user's stored
 * settings, and turns edited fields back into JSON. Each element of the definition's "settings"
 * array becomes one item, in order. Its title and description come from the language's first
 * "localizations" entry with a matching "key". Its value comes from the stored settings, or else
 * from the definition's "default".
 */
#include "tagsources/vl_tag_source_settings_form.h"

#include <QCoreApplication>
#include <cmath>

namespace {

// Non-string members read as empty text, so a missing or mistyped member never fails.
QString textOf(const VLJSONValue& value) {
    return value.isString() ? value.plainText() : QString();
}

// The translations of the language; an empty list when there are none.
VLJSONValue translations(const VLJSONValue& definition, const QString& language) {
    const VLJSONValue list =
        definition.member(QStringLiteral("localizations")).member(language);
    return list.isArray() ? list : VLJSONValue();
}

// The first translation for the key; null when none.
VLJSONValue translationFor(const VLJSONValue& list, const QString& key) {
    for (qsizetype i = 0; i < list.count(); ++i) {
        const VLJSONValue entry = list.element(i);
        // The string check keeps entries without a key, which read as empty, from matching an item
        // whose key is empty; on duplicate keys the first entry wins.
        if (entry.member(QStringLiteral("key")).isString() &&
            textOf(entry.member(QStringLiteral("key"))) == key)
            return entry;
    }
    return {};
}

VLTagSourceSettingsItem::Type typeOf(const QString& text) {
    using Type = VLTagSourceSettingsItem::Type;
    if (text == QLatin1String("string"))
        return Type::string;
    if (text == QLatin1String("number"))
        return Type::number;
    if (text == QLatin1String("bool"))
        return Type::boolean;
    if (text == QLatin1String("separator"))
        return Type::separator;
    if (text == QLatin1String("heading"))
        return Type::heading;
    // A missing or unknown type gives other, which gets no value below.
    return Type::other;
}

// A text read as a decimal number and written back whole ("25" 25, "2.7" 2); 0 when unreadable.
QString wholeNumberText(const QString& text) {
    bool ok = false;
    const qlonglong whole = text.trimmed().toLongLong(&ok);
    if (ok)
        return QString::number(whole);
    // Example: " 2.7 " fails as an integer, reads as 2.7 and is cut toward zero to "2" ("-2.7" to
    // "-2"); "abc", non-finite values and magnitudes of 9.2e18 or more, which would not fit
    // qlonglong, give "0".
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return QStringLiteral("0");
    return QString::number(qlonglong(std::trunc(number)));
}

}  // namespace

QString tagSourceSettingsLanguage(const QStringList& preferredLanguages) {
    if (preferredLanguages.isEmpty())
        return QStringLiteral("en");
    // Only the first preferred language counts, cut at its first hyphen: "de-CH" gives "de"; an
    // empty head or "C" gives "en".
    const QString first = preferredLanguages.first().section(u'-', 0, 0);
    if (first.isEmpty() || first == QLatin1String("C"))
        return QStringLiteral("en");
    return first;
}

QString tagSourceSettingsWindowTitle(const VLJSONValue& definition, const QString& language) {
    const QString key = textOf(definition.member(QStringLiteral("key")));
    // The translation is looked up through the definition's own "key"; the untranslated title
    // comes next, then the built-in text.
    const QString translated = textOf(
        translationFor(translations(definition, language), key).member(QStringLiteral("title")));
    if (!translated.isEmpty())
        return translated;
    const QString title = textOf(definition.member(QStringLiteral("title")));
    if (!title.isEmpty())
        return title;
    return QCoreApplication::translate("VLWebSourcesSettingsWindow", "Tag Sources Settings");
}

QList<VLTagSourceSettingsItem> tagSourceSettingsItems(const VLJSONValue& definition,
                                                      const VLJSONValue& userSettings,
                                                      const QString& language) {
    using Type = VLTagSourceSettingsItem::Type;
    const VLJSONValue list = translations(definition, language);
    const VLJSONValue entries = definition.member(QStringLiteral("settings"));
    QList<VLTagSourceSettingsItem> items;
    for (qsizetype i = 0; i < entries.count(); ++i) {
        const VLJSONValue entry = entries.element(i);
        VLTagSourceSettingsItem item;
        item.key = textOf(entry.member(QStringLiteral("key")));
        item.type = typeOf(textOf(entry.member(QStringLiteral("type"))));
        item.title = textOf(entry.member(QStringLiteral("title")));
        item.description = textOf(entry.member(QStringLiteral("description")));
        const VLJSONValue translation = translationFor(list, item.key);
        const QString title = textOf(translation.member(QStringLiteral("title")));
        const QString description = textOf(translation.member(QStringLiteral("description")));
        // Number items keep the definition's title even when a translation has one, though a
        // translated description still applies.
        if (!title.isEmpty() && item.type != Type::number)
            item.title = title;
        if (!description.isEmpty())
            item.description = description;

        const VLJSONValue value = userSettings.member(item.key);
        const VLJSONValue fallback = entry.member(QStringLiteral("default"));
        switch (item.type) {
        case Type::string: {
            // A stored string wins; otherwise the default is used when it is a string, else the
            // text is empty. Non-string choices are dropped and the rest keep their order.
            item.text = value.isString() ? value.plainText() : textOf(fallback);
            const VLJSONValue choices = entry.member(QStringLiteral("choices"));
            for (qsizetype c = 0; c < choices.count(); ++c) {
                if (choices.element(c).isString())
                    item.choices.append(choices.element(c).plainText());
            }
            break;
        }
        case Type::number:
            // A stored number or boolean that yields an integer wins; otherwise only a string
            // default is used, normalized by wholeNumberText, and any other default leaves the
            // text as it is.
            if ((value.isNumber() || value.isBoolean()) && value.integerValue())
                item.text = QString::number(*value.integerValue());
            else if (fallback.isString())
                item.text = wholeNumberText(fallback.plainText());
            break;
        case Type::boolean:
            // Only a real boolean counts: a stored non-boolean falls back to the default, and a
            // missing or non-boolean default gives false.
            item.checked = value.isBoolean() ? value.boolean()
                                             : (fallback.isBoolean() && fallback.boolean());
            break;
        default:
            break;
        }
        items.append(item);
    }
    return items;
}

VLJSONValue recordTagSourceSetting(const VLJSONValue& userSettings, const QString& key,
                                   const VLJSONValue& value) {
    // Settings that are not an object come back unchanged, so nothing is recorded into null or an
    // array.
    if (!userSettings.isObject())
        return userSettings;
    return userSettings.settingMember(key, value);
}

VLJSONValue tagSourceSettingNumber(const QString& fieldText) {
    bool ok = false;
    // There is no decimal reading here: " 42 " gives 42, while "2.5", "abc" and empty text give 0.
    const qlonglong number = fieldText.trimmed().toLongLong(&ok);
    return VLJSONValue::fromInteger(ok ? number : 0);
}
