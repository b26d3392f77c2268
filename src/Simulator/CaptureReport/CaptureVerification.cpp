/*
 * Checks a capture directory against its manifest and prints the differences, a note if the crawl
 * was incomplete, and a closing summary. Whatever prevents the check ends the run first with
 * CannotVerify; after that ManifestCheck does the comparing and run() turns its state and
 * differences into lines and an exit code.
 */
#include "Simulator/CaptureReport/CaptureVerification.h"

#include "Logging/PrintLine.h"
#include "Simulator/CaptureReport/ManifestCheck.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

int cannotVerify(const QString &directory, const QString &why)
{
    Logging::printLine(QStringLiteral("capturereport: cannot verify %1: %2").arg(directory, why));
    return CaptureVerification::CannotVerify;
}

QString directoryProblem(const QFileInfo &info)
{
    if (!info.exists())
        return QStringLiteral("no such directory");
    if (!info.isDir())
        return QStringLiteral("not a directory");
    // A directory needs both permissions: read to list it and execute to reach the files in it.
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("permission denied");
    return QString();
}

} // namespace

int CaptureVerification::run(const QString &directory, const QString &nameProblem)
{
    const QFileInfo info(directory);
    const QString problem = nameProblem.isEmpty() ? directoryProblem(info) : nameProblem;
    if (!problem.isEmpty())
        return cannotVerify(directory, problem);
    ManifestCheck check;
    // canonicalFilePath() is empty for a path that does not exist, so directoryProblem() has to
    // come first.
    check.check(info.canonicalFilePath());
    if (check.state() == ManifestCheck::NoManifest || check.state() == ManifestCheck::Unreadable)
        return cannotVerify(directory, check.warnings().constFirst());

    QStringList lines;
    for (const ManifestCheck::Difference &difference : check.differences())
        lines.append(difference.line());
    // An incomplete crawl adds a line but does not enter the exit code: without differences the
    // result is still Matches.
    if (check.state() == ManifestCheck::InProgress)
        lines.append(QStringLiteral("incomplete: the crawl never ended; its manifest lists none of its files"));
    else if (check.isIncomplete())
        lines.append(QStringLiteral("incomplete: the crawl ended with exit code %1 (%2)")
                         .arg(check.manifest().outcome.exitCode)
                         .arg(check.manifest().outcome.meaning));
    const int differences = check.differences().size();
    lines.append(
        differences == 0
            ? QStringLiteral("%1 matches its manifest: %2 files").arg(directory).arg(check.listedFiles())
            : QStringLiteral("%1 differs from its manifest: %2 difference(s)").arg(directory).arg(differences));
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return differences == 0 ? Matches : Differs;
}
