/*
 * Turns off debug and info output through Qt's filter rules unless QT_LOGGING_RULES is non-empty.
 */
#include "base/vl_terminal_logging.h"

#include <QLoggingCategory>

void quietTerminalLogging() {
    if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        return;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
}
