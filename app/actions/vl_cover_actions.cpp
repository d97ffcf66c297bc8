// The apply of the actions that add, export and describe covers: import cover (an image file
// beside the audio file becomes a cover), export cover (covers become image files beside the
// audio file) and set cover properties (picture type and description).
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "actions/vl_action_environment.h"
#include "actions/vl_actions.h"
#include "actions/vl_side_file.h"
#include "base/vl_bridge_qt.h"
#include "bridge/cvl_metadata.h"
#include "covers/vl_cover_file_writer.h"
#include "covers/vl_image_kind.h"
#include "covers/vl_image_utilities.h"
#include "filelist/vl_file_list_logic.h"
#include "format/vl_converter_service.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_error_service.h"

namespace {

QByteArray bytesOf(const CVLMetaDataCoverData& data) {
    const std::vector<std::uint8_t> bytes = data.Data();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

std::optional<CVLMetaDataCoverData> payloadOf(const CVLMetaDataCover& cover,
                                              const CVLMetaDataStore& store) {
    const std::optional<std::string> md5 = cover.MD5();
    if (!md5)
        return std::nullopt;
    return store.CoverData(*md5);
}

// A new cover object with the properties of the given one, so that changing it never reaches a
// record that shares the old object.
CVLMetaDataCover copiedCover(const CVLMetaDataCover& cover) {
    CVLMetaDataCover copy;
    copy.SetType(cover.Type());
    copy.SetMimetype(cover.Mimetype().value_or(std::string()));
    copy.SetDescription(cover.Description().value_or(std::string()));
    return copy;
}

// ---- Export ------------------------------------------------------------------------------------

// The extension of an exported file: the MIME type's ("jpg" for JPEG and JFIF), unless it is not
// fit to name a file or is one of an audio or list file, else the one the bytes name.
QString exportExtension(const QString& mimeType, const QByteArray& data) {
    const QString lower = mimeType.toLower();
    if (lower == u"image/jpeg" || lower == u"image/jfif")
        return QStringLiteral("jpg");
    const std::optional<QString> fromMime = vlimage::fileExtensionForMimeType(mimeType);
    if (fromMime && vlimage::isSafeFileExtension(*fromMime) &&
        !VLMetadataService::supportedAudioExtensions().contains(*fromMime) &&
        !listFileExtensions().contains(*fromMime))
        return *fromMime;
    return vlimage::imageFileExtension(data);
}

VLError writeError(const QString& path, const QString& reason) {
    return {QCoreApplication::translate("VLAction", "The cover could not be written to \"%1\": %2.")
                .arg(QFileInfo(path).fileName(), reason),
            QStringLiteral("exportcover(path: \"%1\", reason: \"%2\")").arg(path, reason),
            {}};
}

// Why nothing may be written at the path, or none. Looked at without following a link, since
// the new file would be renamed over the link, or written through it.
std::optional<QString> refusedTarget(const QString& path, const QString& audioPath) {
    struct stat target {};
    if (::lstat(QFile::encodeName(path).constData(), &target) != 0)
        return errno == ENOENT ? std::nullopt
                               : std::optional(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(target.st_mode))
        return QStringLiteral("a symbolic link is in the way");
    if (!S_ISREG(target.st_mode))
        return QStringLiteral("something that is no file is in the way");
    struct stat audio {};
    if (::stat(QFile::encodeName(audioPath).constData(), &audio) == 0 &&
        audio.st_dev == target.st_dev && audio.st_ino == target.st_ino)
        return QStringLiteral("it is the audio file itself");
    return std::nullopt;
}

}  // namespace

// ---- Import cover ------------------------------------------------------------------------------

void VLActionImportCover::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    const QString imageKind = QStringLiteral("Image file ");
    const std::optional<QString> imageFile = vlsidefile::resolve(field, meta, context, imageKind);
    if (!imageFile)
        return;

    VLActionEnvironment& environment = actionEnvironment(context);
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(*imageFile).path());
    const VLActionFolderAccess access(environment, folder, VLFileBookmarkAccessIntent::read);
    if (!access.granted())
        return;
    QByteArray bytes;
    try {
        bytes = vlsidefile::readRegularFile(*imageFile, kMaxImageBytes);
    } catch (const std::exception& error) {
        VLErrorService().logError(VLError::from(error));
        return;
    }
    if (!vlimage::isDecodableImage(bytes)) {
        VLErrorService().logMessage(imageKind + QUrl::fromLocalFile(*imageFile).toString() +
                                    QStringLiteral(" cannot be read as image."));
        return;
    }

    if (isRemoveCovers)
        meta.metaRemoveCovers();
    CVLMetaDataCover cover;
    cover.SetType(std::uint64_t(rawValue(coverType)));
    cover.SetMimetype(
        vlbridge::toEngine(vlimage::mimeTypeForFileExtension(QFileInfo(*imageFile).suffix())));
    CVLMetaDataCoverData data;
    data.SetData(bytes.constData(), std::size_t(bytes.size()));
    meta.metaAddCover(cover, data, environment.payloadStore());
    ++context.tagUpdateCount;
}

// ---- Export cover ------------------------------------------------------------------------------

void VLActionExportCover::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    VLActionEnvironment& environment = actionEnvironment(context);
    CVLMetaDataStore& store = environment.payloadStore();
    const QString audioPath = vlbridge::infoGetFilepath(meta);
    const QString audioFolder = QFileInfo(audioPath).path();
    const std::uint64_t count = audioPath.isEmpty() ? 0 : meta.metaGetCoverCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const CVLMetaDataCover cover = meta.metaGetCover(i);
        if (isOnlyType && cover.Type() != std::uint64_t(rawValue(coverType)))
            continue;
        const std::optional<CVLMetaDataCoverData> payload = payloadOf(cover, store);
        if (!payload)
            continue;
        // The name format may use the information fields of the cover being exported.
        meta.updateCoverInfo(i, store);
        QString name;
        try {
            name = VLConverterService::shared().filename(meta, field, context.currentItemIndex,
                                                         context.totalFilesCount);
        } catch (const std::exception&) {
            continue;
        }
        const std::optional<QString> stem = vlsidefile::resolvedPath(name, audioFolder);
        if (name.isEmpty() || !stem)
            continue;
        const QString folder = QFileInfo(*stem).path();

        const VLActionFolderAccess access(environment, QUrl::fromLocalFile(folder),
                                          VLFileBookmarkAccessIntent::create);
        if (!access.granted())
            continue;
        // A folder that cannot be made is only logged: the write below fails and is shown.
        if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
            VLErrorService().logError({QStringLiteral("The folder \"%1\" could not be created.")
                                           .arg(QDir::toNativeSeparators(folder)),
                                       QStringLiteral("exportcover(folder: \"%1\")").arg(folder),
                                       {}});
        }
        const QByteArray bytes = bytesOf(*payload);
        const QString target =
            *stem + u'.' + exportExtension(vlbridge::fromEngine(cover.Mimetype()), bytes);
        std::optional<QString> failure = refusedTarget(target, audioPath);
        if (!failure)
            failure = writeCoverFile(target, bytes);
        if (failure)
            environment.reportError(writeError(target, *failure));
    }
    meta.updateCoverInfo(0, store);
}

// ---- Set cover properties ----------------------------------------------------------------------

void VLActionCoverProperties::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    if (!isSetCoverType && !isSetCoverDescription)
        return;
    CVLMetaDataStore& store = actionEnvironment(context).payloadStore();
    const std::string description = vlbridge::toEngine(field);
    const std::uint64_t count = meta.metaGetCoverCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const CVLMetaDataCover cover = meta.metaGetCover(i);
        const std::optional<CVLMetaDataCoverData> payload = payloadOf(cover, store);
        if (!payload)
            continue;
        if (!isSetForAll && cover.Type() != std::uint64_t(rawValue(forCoverType)))
            continue;
        CVLMetaDataCover changed = copiedCover(cover);
        bool isChanged = false;
        if (isSetCoverType && cover.Type() != std::uint64_t(rawValue(coverType))) {
            changed.SetType(std::uint64_t(rawValue(coverType)));
            isChanged = true;
        }
        if (isSetCoverDescription && cover.Description() != description) {
            changed.SetDescription(description);
            isChanged = true;
        }
        if (!isChanged)
            continue;
        meta.metaReplaceCover(i, changed, *payload, store);
        ++context.tagUpdateCount;
    }
}
