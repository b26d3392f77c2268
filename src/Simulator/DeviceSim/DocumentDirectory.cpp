/*
 * Maps a request target to a file below one canonical root and opens it for reading. CaptureRules
 * does the mapping in two steps, target to relative name and name to path, and either step can
 * refuse.
 */
#include "Simulator/DeviceSim/DocumentDirectory.h"

#include "Capture/CaptureRules.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

// Anything but an existing directory leaves the root empty, which isValid() reports.
DocumentDirectory::DocumentDirectory(const QString &path)
    : m_root(QFileInfo(path).isDir() ? QFileInfo(path).canonicalFilePath() : QString())
{
}

bool DocumentDirectory::isValid() const
{
    return !m_root.isEmpty();
}

QString DocumentDirectory::path() const
{
    return m_root;
}

DocumentDirectory::Lookup DocumentDirectory::open(const QByteArray &target, QFile *file) const
{
    // The root is a directory, no document.
    if (target == "/")
        return NotFound;
    QString refusal;
    const QString relative
        = CaptureRules::relativeFile(QString::fromLatin1(target.constData(), target.size()), &refusal);
    // An empty relative name skips the second step; without a refusal it ends as NotFound below,
    // through the empty path.
    const QString path = relative.isEmpty() ? QString() : CaptureRules::resolvedFile(m_root, relative, &refusal);
    if (!refusal.isEmpty()) {
        qDebug().noquote() << "Refused:" << target << refusal;
        return Refused;
    }
    // A replayed capture holds the crawl's manifest and log beside the device's documents.
    if (CaptureRules::isCrawlRecord(relative)) {
        qDebug().noquote() << "Not a document of the device:" << target;
        return NotFound;
    }
    file->setFileName(path);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly))
        return NotFound;
    return Found;
}
