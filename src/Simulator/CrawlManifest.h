#ifndef CRAWLMANIFEST_H
#define CRAWLMANIFEST_H

#include "Capture/CaptureManifest.h"

#include <QString>
#include <QVector>

class QSslCertificate;

// The manifest of the crawl under way, in the capture's root (the working
// directory): written as the crawl begins, marked as in progress, again as
// each certificate the device shows is decided on, and replaced as the crawl
// ends, with the outcome and every file the crawl wrote. A crawl that is
// killed leaves it in progress, visibly incomplete.
class CrawlManifest
{
public:
    // What is known before the crawl: the tool, the device's address, the
    // client certificate, the options. The start time is taken here.
    explicit CrawlManifest(const CaptureManifest &start);

    // Writes the manifest as it stands; false, with the reason, when it cannot.
    bool write(QString *error) const;
    // Each certificate once, the first the device's; the previous thumbprint
    // is the one the address showed before, when it was another.
    void addCertificate(const QSslCertificate &certificate, const QString &decision, const QString &previous);
    // The crawl ended: its end time, outcome and files go in, and the manifest is replaced.
    bool end(const CaptureManifest::Outcome &outcome, const QVector<CaptureManifest::File> &files, QString *error);

    static CaptureManifest::Certificate describe(const QSslCertificate &certificate);

private:
    CaptureManifest m_manifest;
};

#endif // CRAWLMANIFEST_H
