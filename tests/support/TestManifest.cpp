/*
 * Builds a manifest with fixed values for the crawl itself and measured values for the files found
 * on disk. The file list reflects the directory at the time of the call, so fixtures have to be
 * written before it, and files changed afterwards no longer match their recorded size and hash.
 */
#include "TestManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

CaptureManifest testManifest(const QString &directory)
{
    CaptureManifest manifest;
    manifest.tool = QStringLiteral("pagecrawler");
    manifest.toolVersion = QStringLiteral("1.2.3");
    manifest.host = QStringLiteral("192.0.2.10");
    manifest.port = 443;
    CaptureManifest::Certificate certificate;
    certificate.sha1 = QStringLiteral("B62273EFB8C3893A10B5EB63C1C76E7AB3083897");
    certificate.sha256 = QString(64, QLatin1Char('A'));
    certificate.subject = QStringLiteral("CN=relay-7, O=Substation North");
    certificate.serialNumber = QStringLiteral("01:23:45");
    certificate.decision = QStringLiteral("trusted");
    manifest.certificates.append(certificate);
    manifest.started = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // Gives an end of 10:01:30 UTC, the same on every run.
    manifest.ended = manifest.started.addSecs(90);
    manifest.inProgress = false;
    manifest.outcome.exitCode = 0;
    manifest.outcome.meaning = QStringLiteral("every answer saved");
    manifest.outcome.complete = true;
    manifest.log = QStringLiteral("pagecrawler.log");
    const QDir root(directory);
    QDirIterator it(directory, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // An unreadable file is left out of both the list and the saved count.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = file.readAll();
        // Paths are relative to the directory, which the "config/" test below relies on:
        // "config/a.xml" gets 0, "menu/a.xml" gets 200. Both kinds raise the saved count.
        const QString path = root.relativeFilePath(file.fileName());
        manifest.files.append({path, data.size(),
                               QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()),
                               path.startsWith(QLatin1String("config/")) ? 0 : 200});
        ++manifest.outcome.answersSaved;
    }
    return manifest;
}
