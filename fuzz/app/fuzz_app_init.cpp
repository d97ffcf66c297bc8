// Linked into every application fuzz target: a QCoreApplication for the Qt classes that want one
// (image plug-ins, text codecs, the locale), and silent engine and Qt logs (at fuzzing speed the
// warnings about damaged input are only noise that slows the run down).
#include <QCoreApplication>
#include <QtGlobal>
#include <string_view>

#include "core/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    velora_log::set_sink([](velora_log::level, std::string_view) {});
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static int argc = 1;
    static char name[] = "velora-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return 0;
}
