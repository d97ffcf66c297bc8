// The process-wide log that every use of the error service writes to: the application's bundle
// identifier with the category "Default". Error level is qCCritical; the default level qCInfo.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(vlDefaultLog)
