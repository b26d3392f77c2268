/*
 * Holds a capture directory against its manifest and keeps the outcome for later questions.
 * check() settles the state first; once the manifest has been read, checkListed() compares the
 * listed files and records their status, and findExtra() then looks for files on disk that are not
 * among them, so the two must run in that order. exclusion(), isIncomplete() and warnings() touch
 * no file and answer from the stored state, status table and differences. Until check() has run,
 * they answer as for a capture without a manifest.
 */
#include "Simulator/CaptureReport/ManifestCheck.h"

#include "Capture/CaptureRules.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Status 0 is accepted beside this one wherever a status is judged.
const int StatusOk = 200;
// Far more files than the largest device's capture; the walk stops there.
const int MaxFilesOnDisk = 1000000;

// Names from a hostile capture must not drive the terminal.
QString printable(QString text)
{
    // Newlines count as control characters too, so one inside a name cannot split its line.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return text;
}

// Empty when reading fails, which checkListed() uses to tell a read error from a different hash;
// otherwise lower-case hex.
QString sha256Of(QFile *file)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(file) ? QString::fromLatin1(hash.result().toHex()) : QString();
}

} // namespace

QString ManifestCheck::Difference::line() const
{
    const QString name = printable(path);
    switch (kind) {
    case Missing:
        return QStringLiteral("missing: ") + name;
    case Changed:
        // The two-argument arg() fills both places in one pass, so a %2 inside a file name stays
        // as it is.
        return QStringLiteral("changed: %1 (%2)").arg(name, detail);
    case Extra:
        return QStringLiteral("extra: ") + name;
    case ErrorStatus:
        return QStringLiteral("status %1: %2").arg(detail, name);
    case Unsafe:
        return QStringLiteral("unsafe: %1 (%2)").arg(name, printable(detail));
    case NotReadable:
        break;
    }
    return QStringLiteral("unreadable: %1 (%2)").arg(name, detail);
}

void ManifestCheck::check(const QString &root)
{
    const QString path = root + QLatin1Char('/') + CaptureManifest::fileName();
    if (!QFileInfo::exists(path)) {
        qDebug().noquote() << "No manifest in" << root;
        return;
    }
    QString refusal;
    const QString resolved = CaptureRules::resolvedFile(root, CaptureManifest::fileName(), &refusal);
    // A path that was refused, or one that leads to a directory or device, counts as unreadable,
    // not as absent.
    if (!refusal.isEmpty() || !QFileInfo(resolved).isFile()) {
        m_state = Unreadable;
        m_error = refusal.isEmpty() ? QStringLiteral("not a regular file") : refusal;
        return;
    }
    if (!CaptureManifest::read(resolved, &m_manifest, &m_error)) {
        m_state = Unreadable;
        qDebug().noquote() << "Manifest not read:" << path << m_error;
        return;
    }
    // An unfinished crawl is checked as well: if its manifest lists no files, findExtra() reports
    // the capture files on disk as extra, but warnings() counts differences for an ended crawl
    // alone.
    m_state = m_manifest.inProgress ? InProgress : Ended;
    checkListed(root);
    findExtra(root);
    qDebug().noquote() << "Manifest read:" << path << m_listed.size() << "files listed," << m_differences.size()
                       << "differences";
}

// Each file is hashed as it is streamed, never held whole.
void ManifestCheck::checkListed(const QString &root)
{
    for (const CaptureManifest::File &listed : qAsConst(m_manifest.files)) {
        if (m_listed.contains(listed.path))
            continue;
        // Recorded before the checks, so that a refused or missing file still counts as listed and
        // a repeated entry is skipped.
        m_listed.insert(listed.path, listed.status);
        QString refusal;
        const QString path = CaptureRules::resolvedFile(root, listed.path, &refusal);
        if (!refusal.isEmpty()) {
            m_differences.append({Difference::Unsafe, listed.path, refusal});
            continue;
        }
        // No continue here: the stored answer is still checked, so a file with status 404 and a
        // wrong size gets two entries.
        if (listed.status != 0 && listed.status != StatusOk)
            m_differences.append({Difference::ErrorStatus, listed.path, QString::number(listed.status)});
        // The cheap tests come first; the hash is computed just when the size matches and the file
        // opens.
        QFile file(path);
        if (path.isEmpty()) {
            m_differences.append({Difference::Missing, listed.path, QString()});
        } else if (!QFileInfo(path).isFile()) {
            // Settled before open(), which could block on a fifo.
            m_differences.append({Difference::NotReadable, listed.path, QStringLiteral("not a regular file")});
        } else if (file.size() != listed.size) {
            m_differences.append({Difference::Changed, listed.path,
                                  QStringLiteral("size %1, manifest %2").arg(file.size()).arg(listed.size)});
        } else if (!file.open(QIODevice::ReadOnly)) {
            m_differences.append({Difference::NotReadable, listed.path, file.errorString()});
        } else if (const QString sha256 = sha256Of(&file); sha256 != listed.sha256.toLower()) {
            // The listed hash is lowered for the comparison, so AB12 matches ab12, but printed as
            // it stands in the manifest.
            m_differences.append({Difference::Changed, listed.path,
                                  sha256.isEmpty()
                                      ? file.errorString()
                                      : QStringLiteral("sha256 %1, manifest %2").arg(sha256, listed.sha256)});
        }
    }
}

// Links are not followed: what they lead to is no file of this directory.
void ManifestCheck::findExtra(const QString &root)
{
    const QDir rootDir(root);
    // System brings in fifos, devices and broken links, and Hidden the dot files, so that these
    // are seen as well.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList extra;
    for (int seen = 0; it.hasNext() && seen < MaxFilesOnDisk; ++seen) {
        const QString path = rootDir.relativeFilePath(it.next());
        // The crawl's own records and the user's files beside the capture are no part of it.
        if (m_listed.contains(path) || !CaptureRules::isCaptureFile(path))
            continue;
        extra.append(path);
    }
    // In the order of a listing, whatever order the file system keeps.
    extra.sort();
    for (const QString &path : qAsConst(extra))
        m_differences.append({Difference::Extra, path, QString()});
}

bool ManifestCheck::isIncomplete() const
{
    // Without a readable manifest this is false: how the crawl ended is unknown, which warnings()
    // tells instead.
    return m_state == InProgress || (m_state == Ended && !m_manifest.outcome.complete);
}

QString ManifestCheck::exclusion(const QString &path) const
{
    if (m_state != Ended)
        return QString();
    // Content plays no part here: a listed file with status 200 and a wrong hash is not excluded,
    // it just stands among the differences.
    const auto listed = m_listed.constFind(path);
    if (listed == m_listed.constEnd())
        return QStringLiteral("missing: not of this crawl (not in its manifest)");
    if (*listed != 0 && *listed != StatusOk)
        return QStringLiteral("missing: the device answered with status %1").arg(*listed);
    return QString();
}

QStringList ManifestCheck::warnings() const
{
    QStringList warnings;
    switch (m_state) {
    case NoManifest:
        warnings.append(QStringLiteral("No manifest (%1): a capture of unknown origin, its files cannot be checked.")
                            .arg(CaptureManifest::fileName()));
        break;
    case Unreadable:
        warnings.append(QStringLiteral("The manifest (%1) cannot be read: %2. A capture of unknown origin, its files "
                                       "cannot be checked.")
                            .arg(CaptureManifest::fileName(), m_error));
        break;
    case InProgress:
        warnings.append(QStringLiteral("Incomplete: the crawl never ended (it was killed, or still runs); the "
                                       "manifest lists none of its files, so they are shown unchecked."));
        break;
    case Ended:
        if (!m_manifest.outcome.complete) {
            warnings.append(QStringLiteral("Incomplete: the crawl ended with exit code %1 (%2).")
                                .arg(m_manifest.outcome.exitCode)
                                .arg(m_manifest.outcome.meaning));
        }
        break;
    }
    // Comes after the state's own warning; an ended, complete capture without differences yields
    // an empty list.
    if (m_state == Ended && !m_differences.isEmpty()) {
        warnings.append(QStringLiteral("%1 file(s) differ from the manifest; files not of this crawl and answers "
                                       "with an error status are left out.")
                            .arg(m_differences.size()));
    }
    return warnings;
}
