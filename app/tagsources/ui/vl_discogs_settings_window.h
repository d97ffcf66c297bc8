// The form in which the user enters the Discogs consumer key and secret that Discogs searches
// need: a line saying where to get them (the developer settings of the user's Discogs account,
// with a button that opens that page in the browser), the key, the secret (masked) and OK
// (response 1) / Cancel (0, also Escape). The caller stores credentials() after OK
// (storeDiscogsCredentials).
#pragma once

#include <QDialog>

#include "tagsources/vl_discogs_credentials.h"

class QLabel;
class QLineEdit;
class QPushButton;

class VLDiscogsSettingsWindow : public QDialog {
    Q_OBJECT

public:
    // Where Discogs hands out consumer keys and secrets.
    static const char developerSettingsAddress[];

    // The fields start with the stored values.
    explicit VLDiscogsSettingsWindow(const VLDiscogsCredentials& stored, QWidget* parent = nullptr);

    // The values as entered.
    VLDiscogsCredentials credentials() const;

    QLabel* noteLabel() const { return note_; }
    QLineEdit* keyField() const { return key_; }
    QLineEdit* secretField() const { return secret_; }
    QPushButton* developerSettingsButton() const { return developerSettings_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLabel* note_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QPushButton* developerSettings_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
