// What the actions that reach beyond the record need from the run around them: the payload store
// that pools their records' covers, folder access for the files they read and write beside the
// audio file, and a way to tell the user of a failure the user can act on (refused access, a
// failed write). The application's runs use the model and the alerts; the driver and the tests
// give an environment of their own.
#pragma once

#include <QUrl>
#include <optional>

#include "bridge/cvl_metadata.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"

struct VLActionExecutionContext;

class VLActionEnvironment {
public:
    virtual ~VLActionEnvironment() = default;

    // The store in which the records' cover payloads are pooled.
    virtual CVLMetaDataStore& payloadStore() = 0;
    // Asks for access to the folder for the purpose and starts it. Answers the URL on which to
    // end the access, or none when access is refused.
    virtual std::optional<QUrl> startFolderAccess(const QUrl& folder,
                                                  VLFileBookmarkAccessIntent intent) = 0;
    virtual void stopFolderAccess(const QUrl& url) = 0;
    // Logs the failure and shows it to the user; returns once the user has seen it. Any thread.
    virtual void reportError(const VLError& error) = 0;
};

// The application's environment: the model's payload store, the shared bookmark service, and the
// application's error alert, shown on the main thread while a worker waits for it.
class VLApplicationActionEnvironment : public VLActionEnvironment {
public:
    static VLApplicationActionEnvironment& shared();

    CVLMetaDataStore& payloadStore() override;
    std::optional<QUrl> startFolderAccess(const QUrl& folder,
                                          VLFileBookmarkAccessIntent intent) override;
    void stopFolderAccess(const QUrl& url) override;
    void reportError(const VLError& error) override;
};

// The context's environment, or the application's when it names none.
VLActionEnvironment& actionEnvironment(const VLActionExecutionContext& context);

// Folder access for the length of a scope. When refused, the "Cannot access file ... via secure
// bookmark" error for the folder has been reported already.
class VLActionFolderAccess {
public:
    VLActionFolderAccess(VLActionEnvironment& environment, const QUrl& folder,
                         VLFileBookmarkAccessIntent intent);
    ~VLActionFolderAccess();
    VLActionFolderAccess(const VLActionFolderAccess&) = delete;
    VLActionFolderAccess& operator=(const VLActionFolderAccess&) = delete;

    bool granted() const { return url_.has_value(); }

private:
    VLActionEnvironment& environment_;
    std::optional<QUrl> url_;
};
