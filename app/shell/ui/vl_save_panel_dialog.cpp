#include "shell/ui/vl_save_panel_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>

namespace {

QString nameFilter(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) patterns.append(QStringLiteral("*.") + extension);
    return patterns.join(u' ');
}

}  // namespace

VLSavePanelDialog::VLSavePanelDialog(const VLSavePanelRequest& request, QWidget* accessory,
                                     QWidget* parent)
    : QFileDialog(parent, request.title),
      allowedExtensions_(request.allowedExtensions),
      allowsOtherFileTypes_(request.allowsOtherFileTypes) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    QStringList filters{nameFilter(allowedExtensions_)};
    if (allowsOtherFileTypes_)
        filters.append(tr("All Files (*)"));
    setNameFilters(filters);
    if (!allowedExtensions_.isEmpty())
        setDefaultSuffix(allowedExtensions_.first());
    if (request.directory)
        setDirectory(request.directory->toLocalFile());
    selectFile(request.proposedName);
    if (accessory) {
        // The non-native dialog lays itself out on a grid: the accessory takes a row of its own
        // below everything else.
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QString VLSavePanelDialog::nameWithAllowedExtension(const QString& name, const QStringList& allowed,
                                                    bool allowsOtherFileTypes) {
    if (name.isEmpty() || allowed.isEmpty())
        return name;
    const QString extension = QFileInfo(name).suffix();
    if (extension.isEmpty() ||
        (!allowsOtherFileTypes && !allowed.contains(extension, Qt::CaseInsensitive)))
        return name + u'.' + allowed.first();
    return name;
}

void VLSavePanelDialog::accept() {
    // The name is fixed up before the dialog checks for an existing file, so that the replace
    // question is asked about the file that will really be written.
    // A typed folder name is left alone: the dialog opens that folder.
    auto* nameField = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (nameField && !QFileInfo(directory().filePath(nameField->text())).isDir()) {
        const QString fixed =
            nameWithAllowedExtension(nameField->text(), allowedExtensions_, allowsOtherFileTypes_);
        if (fixed != nameField->text())
            nameField->setText(fixed);
    }
    QFileDialog::accept();
}

std::optional<QString> runSavePanel(const VLSavePanelRequest& request, QWidget* accessory,
                                    QWidget* parent) {
    VLSavePanelDialog dialog(request, accessory, parent);
    const int response = dialog.exec();
    if (accessory)
        accessory->setParent(nullptr);
    if (response != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}
