#include "Simulator/DeviceSim/DocumentDirectory.h"

#include "Capture/CaptureRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// Every segment must name an entry of its directory: no "." or "..", no
// empty segment, so the path stays below the root before any symbolic link.
bool hasSafeSegments(const QString &relative)
{
    const QStringList segments = relative.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

bool isBelow(const QString &path, const QString &root)
{
    return path.startsWith(root + QLatin1Char('/'));
}

} // namespace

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

DocumentDirectory::Lookup DocumentDirectory::read(const QByteArray &target, QByteArray *content) const
{
    if (!target.startsWith('/') || target.contains('\0') || target.contains('\\'))
        return Refused;
    const QString relative = CaptureRules::pageFileName(QString::fromLatin1(target)).mid(2);
    if (relative.isEmpty())
        return NotFound;
    if (!hasSafeSegments(relative))
        return Refused;
    // Symbolic links inside a replayed capture may still point elsewhere.
    const QString canonical = QFileInfo(m_root + QLatin1Char('/') + relative).canonicalFilePath();
    if (canonical.isEmpty())
        return NotFound;
    if (!isBelow(canonical, m_root))
        return Refused;
    QFile file(canonical);
    if (!QFileInfo(canonical).isFile() || !file.open(QIODevice::ReadOnly))
        return NotFound;
    *content = file.readAll();
    return Found;
}
