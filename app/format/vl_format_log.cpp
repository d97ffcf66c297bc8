/*
 * Defines the formatter's and converter's Qt logging categories declared in vl_format_log.h.
 */
#include "format/vl_format_log.h"

Q_LOGGING_CATEGORY(vlFormatterLog, "app.velora.Velora.VLFormatter")
Q_LOGGING_CATEGORY(vlConverterLog, "app.velora.Velora.VLConverterService")
