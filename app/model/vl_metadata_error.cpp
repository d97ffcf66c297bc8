#include "model/vl_metadata_error.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString formatFor(VLMetadataError::Code code) {
    switch (code) {
        case VLMetadataError::Code::cannotRead:
            return QCoreApplication::translate(
                "VLMetadataError", "Cannot read tags from file \"%1\" in folder \"%2\"");
        case VLMetadataError::Code::cannotWrite:
            return QCoreApplication::translate("VLMetadataError",
                                               "Cannot write tags to file \"%1\" in folder \"%2\"");
        case VLMetadataError::Code::cannotRemove:
            return QCoreApplication::translate(
                "VLMetadataError", "Cannot remove tags from file \"%1\" in folder \"%2\"");
        case VLMetadataError::Code::renamedOrReplaced:
            return QCoreApplication::translate(
                "VLMetadataError",
                "The file \"%1\" in folder \"%2\" was renamed or replaced by another program");
    }
    return {};
}

QString codeName(VLMetadataError::Code code) {
    switch (code) {
        case VLMetadataError::Code::cannotRead:
            return QStringLiteral("cannotRead");
        case VLMetadataError::Code::cannotWrite:
            return QStringLiteral("cannotWrite");
        case VLMetadataError::Code::cannotRemove:
            return QStringLiteral("cannotRemove");
        case VLMetadataError::Code::renamedOrReplaced:
            return QStringLiteral("renamedOrReplaced");
    }
    return {};
}

QString describe(VLMetadataError::Code code, const QString& filePath) {
    const QFileInfo file(filePath);
    return formatFor(code).arg(file.fileName(), QFileInfo(file.path()).fileName());
}

}  // namespace

VLMetadataError::VLMetadataError(Code code, QString filePath)
    : std::runtime_error(describe(code, filePath).toStdString()),
      code_(code),
      filePath_(std::move(filePath)) {}

QString VLMetadataError::errorDescription() const {
    return describe(code_, filePath_);
}

QString VLMetadataError::fullDescription() const {
    return QStringLiteral("VLMetadataError.%1(path: \"%2\")").arg(codeName(code_), filePath_);
}
