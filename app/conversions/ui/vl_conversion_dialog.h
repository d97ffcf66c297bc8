// What the conversion dialogs (filename to tag, tag to tag, text file to tag) share: setting up
// their format-string field, restoring the last format string, and storing the format string
// with its history when the user confirms.
//
// Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class Preferences;
class QEvent;
class QLabel;
class QObject;
class QPushButton;
class QWidget;
class VLTokenField;
class VLTokenFieldDelegate;

namespace vlconversiondialog {

// The answers of the dialogs' modal loops.
inline constexpr int convertResponse = 1;
inline constexpr int cancelResponse = 0;

// The field's usual set-up: `delegate` (kept by the owner) passes changes on to `owner`; the
// history comes from the settings; history and fields buttons are installed. The fields menu's
// flags are the caller's.
void setUpFormatField(VLTokenField& field, VLTokenFieldDelegate& delegate, QObject& owner,
                      Preferences& preferences, const QStringList& history);

// The preview line under the format field: rich text that wraps, inside a word too where a
// word is wider than the line, empty at first.
QLabel* makePreviewLabel(QWidget* parent);

// Grows the window to the height its layout needs at its present width, as a window does not by
// itself when a wrapping label such as the preview takes more lines.
void growToFitHeight(QWidget& window);

// The Cancel and confirm buttons: confirm is the default button and starts disabled.
struct ResponseButtons {
    QPushButton* cancel;
    QPushButton* confirm;
};
ResponseButtons makeResponseButtons(QWidget* parent, const QString& confirmTitle);

// Whether the event is Return or Enter pressed without a modifier (the keypad's aside).
bool isPlainReturn(const QEvent* event);

// The text stored under the key, if it holds one.
std::optional<QString> storedString(const Preferences& preferences, const char* key);

// Fills the field with the format string without notifying; the caret goes to the end now and
// again once the event loop runs, after the window has placed its focus.
void restoreFormatString(VLTokenField& field, const QString& format);

// The history after using `format`: it first, then the older entries, repeats dropped (the first
// copy kept, letter case counting). No length limit.
QStringList historyAfterUse(const QString& format, const QStringList& history);

// Stores the history after using `format` under `historyKey` and `format` under `currentKey`.
void storeFormatString(Preferences& preferences, const char* historyKey, const char* currentKey,
                       const QString& format, const QStringList& history);

}  // namespace vlconversiondialog
