/*
 * Builds the credentials dialog. It holds a wrapped note, a button that opens the developer
 * settings page in the desktop browser, and key and masked secret fields prefilled from the stored
 * values. OK and Cancel end it with 1 or 0. Object names and the accessor methods let callers and
 * tests reach each control. credentials() reads the fields whenever it is called, so edits count
 * only when it is read after the dialog returns.
 */
#include "tagsources/ui/vl_discogs_settings_window.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

const char VLDiscogsSettingsWindow::developerSettingsAddress[] =
    "https://www.discogs.com/settings/developers";

namespace {

// The minimum width of both fields, in pixels.
constexpr int fieldMinimumWidth = 320;

QLineEdit* makeField(const QString& name, const QString& text, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setMinimumWidth(fieldMinimumWidth);
    return field;
}

}  // namespace

VLDiscogsSettingsWindow::VLDiscogsSettingsWindow(const VLDiscogsCredentials& stored,
                                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("VLDiscogsSettingsWindow"));
    setWindowTitle(tr("Discogs Settings"));
    setModal(true);

    note_ = new QLabel(tr("Discogs searches need a consumer key and secret of your own: create an "
                          "application in the developer settings of your Discogs account and "
                          "enter its key and secret here."),
                       this);
    note_->setObjectName(QStringLiteral("note"));
    note_->setWordWrap(true);
    // A button rather than a link in the text: one stop for Tab, and a name a screen reader reads.
    developerSettings_ = new QPushButton(tr("Open Developer Settings"), this);
    developerSettings_->setObjectName(QStringLiteral("developerSettings"));
    // Without auto-default this button does not take Return when it has focus, so Return still
    // reaches OK.
    developerSettings_->setAutoDefault(false);
    connect(developerSettings_, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(developerSettingsAddress))); });

    key_ = makeField(QStringLiteral("consumerKey"), stored.consumerKey, this);
    secret_ = makeField(QStringLiteral("consumerSecret"), stored.consumerSecret, this);
    // Masked on screen only; text(), and so credentials(), still returns what was typed.
    secret_->setEchoMode(QLineEdit::Password);
    // The ampersand makes Alt+K a shortcut that moves focus to the buddy field; Alt+S does the
    // same for the secret.
    auto* keyLabel = new QLabel(tr("Consumer &Key:"), this);
    keyLabel->setBuddy(key_);
    auto* secretLabel = new QLabel(tr("Consumer &Secret:"), this);
    secretLabel->setBuddy(secret_);

    ok_ = new QPushButton(tr("OK"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    // OK is the default button, so Return in either field accepts the dialog.
    ok_->setDefault(true);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // done(1) and done(0) give the response values the caller tests; Escape also ends with 0
    // through QDialog's reject.
    connect(ok_, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(0); });

    auto* fields = new QFormLayout;
    fields->addRow(keyLabel, key_);
    fields->addRow(secretLabel, secret_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(developerSettings_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addWidget(note_);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // Tab runs key, secret, the browser button, Cancel, OK, the same order the controls appear on
    // screen.
    setTabOrder(key_, secret_);
    setTabOrder(secret_, developerSettings_);
    setTabOrder(developerSettings_, cancel_);
    setTabOrder(cancel_, ok_);
    // The cursor starts in the key field.
    key_->setFocus();
    // Sizes the dialog to its finished layout, after every widget is in place.
    adjustSize();
}

VLDiscogsCredentials VLDiscogsSettingsWindow::credentials() const {
    return {key_->text(), secret_->text()};
}
