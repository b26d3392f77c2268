#ifndef CAPTUREWRITER_H
#define CAPTUREWRITER_H

#include "Capture/CaptureManifest.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

// The files of a crawl below the working directory: a page file per answer,
// a text answer with each tag on a line of its own, and the all-pages file,
// which gathers every parameter page and is written through, so that a
// killed crawl leaves each page appended so far. Each file written whole is
// recorded for the manifest, its hash taken as its bytes go out. It keeps no
// lock: the crawler uses it from its writer thread alone and takes back what
// it found.
class CaptureWriter
{
public:
    // What the work since the last take found.
    struct Outcome
    {
        int saved = 0; // page files written
        int pages = 0; // entries appended to the all-pages file
        // Each failure with the position of the work that found it.
        QVector<QPair<int, QString>> failures;
        // Each file written whole, in the order written; the all-pages file once closed.
        QVector<CaptureManifest::File> files;
    };

    // "./config/parameterex_pmenu_all.xml"
    static QString allPagesFileName();

    CaptureWriter();

    // Creates the all-pages file afresh with its head; false when it cannot.
    bool openAllPages();
    // Writes the answer's page file and, for a parameter page, its entry in
    // the all-pages file; the status is the answer's, for the file's record.
    // The position goes back with each failure found.
    void save(const QByteArray &data, const QString &url, int status, int position);
    // Ends the all-pages file, where it was opened.
    void closeAllPages(int position);
    Outcome takeOutcome();

private:
    void saveToFile(const QByteArray &data, const QString &url, int status);
    bool writePageFile(QFile *file, const QByteArray &data, bool binary);
    bool appendPage(const QByteArray &data, bool binary, const QString &url);
    bool allPagesNotWritten(const QString &what);
    void makeDirectoryFor(const QString &fileName);
    void fail(const QString &failure);

    // Thousands of pages go into a few directories: each is made once.
    QSet<QString> m_madeDirectories;
    // Open for the whole crawl.
    QFile m_allPages;
    QCryptographicHash m_allPagesHash{QCryptographicHash::Sha256};
    // A write of it failed: what it holds is not what was hashed.
    bool m_allPagesWhole = true;
    QCryptographicHash m_pageHash{QCryptographicHash::Sha256};
    int m_position = 0;
    Outcome m_outcome;
};

#endif // CAPTUREWRITER_H
