/*
 * Sets up a fuzz process with one application object that lives until exit, silences Qt's messages
 * and aborts when a check fails.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

void discardRecord(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace

void FuzzSupport::initialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(discardRecord);
}

void FuzzSupport::broken(const char *what)
{
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}
