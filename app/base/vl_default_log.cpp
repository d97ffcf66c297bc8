/*
 * Defines the category that vl_default_log.h declares, with its identifier.
 */
#include "base/vl_default_log.h"

Q_LOGGING_CATEGORY(vlDefaultLog, "app.velora.Velora.Default")
