#ifndef MANIFESTCHECK_H
#define MANIFESTCHECK_H

#include "Capture/CaptureManifest.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// A capture held against its manifest: whether it has one, whether the crawl
// ended whole, and every file that differs from the list, each file hashed
// once. A capture is a record kept for audits, so the report shows only what
// the crawl wrote: a file the manifest does not list is left from another
// crawl, and one it lists with an error status holds no document.
class ManifestCheck
{
public:
    enum State { NoManifest, Unreadable, InProgress, Ended };

    struct Difference
    {
        enum Kind { Missing, Changed, Extra, ErrorStatus, Unsafe, NotReadable };

        Kind kind = Missing;
        QString path;
        // The hashes or sizes of a changed file, the status, or the reason.
        QString detail;

        // "missing: cgi/menu", "changed: PATH (sha256 X, manifest Y)", ...
        QString line() const;
    };

    // Reads the manifest below the root, a canonical path, and checks the
    // files; nothing outside the root is read.
    void check(const QString &root);

    State state() const { return m_state; }
    // Why the manifest could not be read.
    QString errorString() const { return m_error; }
    const CaptureManifest &manifest() const { return m_manifest; }
    // The crawl did not end, or ended without every answer.
    bool isIncomplete() const;
    const QVector<Difference> &differences() const { return m_differences; }
    int listedFiles() const { return m_listed.size(); }
    // Why a file of the capture is no document of it, as a reader shows a
    // missing one; empty when it is one, or when there is no list to judge by.
    QString exclusion(const QString &path) const;
    // What the report warns of first, one sentence each.
    QStringList warnings() const;

private:
    void checkListed(const QString &root);
    void findExtra(const QString &root);

    State m_state = NoManifest;
    QString m_error;
    CaptureManifest m_manifest;
    // The status by listed path.
    QHash<QString, int> m_listed;
    QVector<Difference> m_differences;
};

#endif // MANIFESTCHECK_H
