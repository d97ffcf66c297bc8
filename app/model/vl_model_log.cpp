/*
 * Defines the logging category the model's failure messages are logged under.
 */
#include "model/vl_model_log.h"

Q_LOGGING_CATEGORY(vlModelLog, "app.velora.Velora.VLMetadataService")
