/*
 * Binds actions to the application: covers pool in the model's store, folder access goes through
 * the shared bookmark service, and errors go to an alert on the main thread. VLActionFolderAccess
 * pairs a start with a stop over one scope, on whichever environment the context names.
 */
#include "actions/vl_action_environment.h"

#include "actions/vl_action.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_serial_queue.h"

VLApplicationActionEnvironment& VLApplicationActionEnvironment::shared() {
    static VLApplicationActionEnvironment environment;
    return environment;
}

CVLMetaDataStore& VLApplicationActionEnvironment::payloadStore() {
    return VLMetadataService::shared().metaDataStore();
}

std::optional<QUrl> VLApplicationActionEnvironment::startFolderAccess(
    const QUrl& folder, VLFileBookmarkAccessIntent intent) {
    VLFileBookmarkService& bookmarks = VLFileBookmarkService::shared();
    // Access is requested first, which may ask the user, and only then started; only a started
    // access yields a URL to stop later.
    bookmarks.requestAccess(folder, intent);
    const VLFileBookmarkService::Access access = bookmarks.startAccess(folder);
    if (!access.started)
        return std::nullopt;
    return access.url;
}

void VLApplicationActionEnvironment::stopFolderAccess(const QUrl& url) {
    VLFileBookmarkService::shared().stopAccess(url);
}

void VLApplicationActionEnvironment::reportError(const VLError& error) {
    // The run waits for the alert; the alert itself belongs to the main thread.
    vlmain::invokeAndWait([&error] { VLErrorService().presentError(error); });
}

VLActionEnvironment& actionEnvironment(const VLActionExecutionContext& context) {
    if (context.environment != nullptr)
        return *context.environment;
    return VLApplicationActionEnvironment::shared();
}

VLActionFolderAccess::VLActionFolderAccess(VLActionEnvironment& environment, const QUrl& folder,
                                           VLFileBookmarkAccessIntent intent)
    : environment_(environment), url_(environment.startFolderAccess(folder, intent)) {
    // A refusal is reported here, before the owner can check granted().
    if (!url_)
        environment_.reportError(VLError::from(VLFileBookmarkError::accessDenied(folder)));
}

VLActionFolderAccess::~VLActionFolderAccess() {
    // Only a started access is stopped, and it is stopped on the URL that startFolderAccess
    // answered, not on the folder that was asked for.
    if (url_)
        environment_.stopFolderAccess(*url_);
}
