// Collects the debug lines of the application's default log while it lives (they are off by
// default), for the pop-up rules that write one for a tag they do not know.
#pragma once

#include <QLoggingCategory>
#include <QStringList>

#include "base/vl_default_log.h"

class DebugLineCapture {
public:
    DebugLineCapture() {
        lines().clear();
        const_cast<QLoggingCategory&>(vlDefaultLog()).setEnabled(QtDebugMsg, true);
        previous_ = qInstallMessageHandler(&DebugLineCapture::capture);
    }
    ~DebugLineCapture() {
        qInstallMessageHandler(previous_);
        const_cast<QLoggingCategory&>(vlDefaultLog()).setEnabled(QtDebugMsg, false);
    }
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    static void capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtDebugMsg)
            lines().append(message);
    }
    QtMessageHandler previous_;
};
