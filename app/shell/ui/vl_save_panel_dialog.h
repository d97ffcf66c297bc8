// The save panel of the playlist and export commands: Qt's own (non-native) file dialog in save
// mode with an accessory view added below its file view. The dialog asks before replacing an
// existing file. Commands take the panel as a function, so tests put a scripted one in its place.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

struct VLSavePanelRequest {
    QString title;
    // The extensions offered, the first one added to a name typed without one.
    QStringList allowedExtensions;
    // Whether a name may end in another extension; otherwise the first allowed one is added.
    bool allowsOtherFileTypes = false;
    QString proposedName;
    // The folder shown first; none leaves the choice to the dialog.
    std::optional<QUrl> directory;
};

// Runs the panel modally over `parent` with `accessory` below the file view (which stays the
// caller's: it is handed back unparented). Answers the chosen path, none when cancelled.
using VLSavePanel = std::function<std::optional<QString>(const VLSavePanelRequest& request,
                                                         QWidget* accessory, QWidget* parent)>;

class VLSavePanelDialog : public QFileDialog {
    Q_OBJECT

public:
    VLSavePanelDialog(const VLSavePanelRequest& request, QWidget* accessory, QWidget* parent);

    // The file name with the first allowed extension added when it has none, or, when other
    // types are not allowed, one outside the list.
    static QString nameWithAllowedExtension(const QString& name, const QStringList& allowed,
                                            bool allowsOtherFileTypes);

public slots:
    void accept() override;

private:
    QStringList allowedExtensions_;
    bool allowsOtherFileTypes_;
};

// The panel the commands use unless one is injected.
std::optional<QString> runSavePanel(const VLSavePanelRequest& request, QWidget* accessory,
                                    QWidget* parent);
