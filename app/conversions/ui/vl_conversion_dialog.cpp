/*
 * Builds and persists the parts the conversion dialogs share, each function working only on the
 * objects passed in. setUpFormatField and makePreviewLabel build the format field and its preview.
 * storedString reads a saved format string, and restoreFormatString puts it into the field.
 * growToFitHeight keeps the window tall enough while the preview wraps onto more lines. When the
 * user confirms, storeFormatString writes both the updated history and the current format string
 * back to the preferences.
 */
#include "conversions/ui/vl_conversion_dialog.h"

#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "base/vl_string_lists.h"
#include "conversions/ui/vl_preview_label.h"
#include "conversions/ui/vl_token_field.h"
#include "conversions/vl_conversion_preview.h"
#include "conversions/vl_token_field_delegate.h"
#include "settings/preferences.h"

namespace vlconversiondialog {

void setUpFormatField(VLTokenField& field, VLTokenFieldDelegate& delegate, QObject& owner,
                      Preferences& preferences, const QStringList& history) {
    delegate.setEditingDelegate(&owner);
    field.setDelegate(&delegate);
    field.setPreferences(preferences);
    // This also creates the hidden history button and a history menu that holds its own copy of
    // this list; the install step below reuses that button instead of making another.
    field.setFormatStringHistory(history);
    field.installHistoryAndFieldsButtons();
    field.setAccessibleName(QObject::tr("Format string"));
}

QLabel* makePreviewLabel(QWidget* parent) {
    auto* label = new VLPreviewLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setText(vlpreview::emptyText());
    label->setAccessibleDescription(QObject::tr("Preview"));
    return label;
}

void growToFitHeight(QWidget& window) {
    // Before it is first shown the window takes the size its layout asks for by itself.
    QLayout* layout = window.layout();
    if (!window.isVisible() || !layout || !layout->hasHeightForWidth())
        return;
    // totalHeightForWidth includes the layout's margins. A window 400 wide whose layout needs 230
    // at that width grows from 200 to 230 tall, while a window already 260 tall keeps its height,
    // so the window is never shrunk here.
    const int needed = layout->totalHeightForWidth(window.width());
    if (needed > window.height())
        window.resize(window.width(), needed);
}

ResponseButtons makeResponseButtons(QWidget* parent, const QString& confirmTitle) {
    ResponseButtons buttons{new QPushButton(QObject::tr("Cancel"), parent),
                            new QPushButton(confirmTitle, parent)};
    buttons.cancel->setAccessibleName(buttons.cancel->text());
    buttons.confirm->setAccessibleName(buttons.confirm->text());
    // Without this, Cancel would become the default button while it has focus, and Return would
    // then cancel.
    buttons.cancel->setAutoDefault(false);
    buttons.confirm->setDefault(true);
    // Confirm stays disabled until the dialog enables it; as the default button it then takes
    // Return.
    buttons.confirm->setEnabled(false);
    return buttons;
}

bool isPlainReturn(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, so that bit is masked out. Keypad Enter passes, while
    // Shift+Return or Ctrl+Return does not.
    return isReturn && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

std::optional<QString> storedString(const Preferences& preferences, const char* key) {
    const QVariant value = preferences.object(QString::fromLatin1(key));
    // Any stored value whose type is not QString, such as a number, answers none rather than being
    // converted to text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void restoreFormatString(VLTokenField& field, const QString& format) {
    field.setFormatString(format);
    field.moveCursor(QTextCursor::End);
    // Focus placement can move the caret again, so it is moved once more from a zero timer. The
    // QPointer turns the deferred call into nothing if the field is destroyed first.
    QTimer::singleShot(0, &field, [target = QPointer<VLTokenField>(&field)] {
        if (target)
            target->moveCursor(QTextCursor::End);
    });
}

QStringList historyAfterUse(const QString& format, const QStringList& history) {
    // Prepending makes format the first entry. For example, "b" with history ["a", "b", "c"] gives
    // ["b", "a", "c"].
    return uniqued(QStringList{format} + history);
}

void storeFormatString(Preferences& preferences, const char* historyKey, const char* currentKey,
                       const QString& format, const QStringList& history) {
    // The history is stored as a JSON array, separately from the current format string, which is
    // stored as a plain value.
    preferences.saveJSON(QJsonArray::fromStringList(historyAfterUse(format, history)),
                         QString::fromLatin1(historyKey));
    preferences.setValue(QString::fromLatin1(currentKey), format);
}

}  // namespace vlconversiondialog
