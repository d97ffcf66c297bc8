// The log category of the loaded-files model.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(vlModelLog)
