// The log categories of the format-string language and the conversions.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(vlFormatterLog)
Q_DECLARE_LOGGING_CATEGORY(vlConverterLog)
