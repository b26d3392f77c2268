/*
 * Keeps the manifest of a running crawl in memory and writes the whole of it on request. The
 * constructor stamps a copy of the starting data as in progress, addCertificate() extends it, and
 * end() sets the final state and writes it. Adding a certificate changes only the memory copy, so
 * write() must follow for it to reach the file.
 */
#include "Simulator/CrawlManifest.h"

#include "Capture/Thumbprint.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QStringList>

#include <algorithm>

namespace {

// "C=DE, CN=relay, O=Maker", each attribute with every value it has.
QString distinguishedName(const QList<QByteArray> &attributes,
                          const std::function<QStringList(const QByteArray &)> &values)
{
    // An attribute with several values gives one part for each: OU with the values A and B becomes
    // "OU=A, OU=B".
    QStringList parts;
    for (const QByteArray &attribute : attributes) {
        for (const QString &value : values(attribute))
            parts.append(QString::fromLatin1(attribute) + QLatin1Char('=') + value);
    }
    return parts.join(QLatin1String(", "));
}

} // namespace

CrawlManifest::CrawlManifest(const CaptureManifest &start)
    : m_manifest(start)
{
    // These values replace whatever the passed manifest held for them.
    m_manifest.started = QDateTime::currentDateTimeUtc();
    m_manifest.inProgress = true;
    m_manifest.outcome.meaning = QStringLiteral("in progress");
}

bool CrawlManifest::write(QString *error) const
{
    return m_manifest.write(CaptureManifest::fileName(), error);
}

void CrawlManifest::addCertificate(const QSslCertificate &certificate, const QString &decision, const QString &previous)
{
    const QString sha1 = Thumbprint::of(certificate);
    const auto &known = m_manifest.certificates;
    // The SHA-1 thumbprint identifies a certificate. When it is shown again, the first entry
    // stays, with its first decision and previous thumbprint.
    if (std::any_of(known.cbegin(), known.cend(),
                    [&sha1](const CaptureManifest::Certificate &shown) { return shown.sha1 == sha1; }))
        return;
    CaptureManifest::Certificate shown = describe(certificate);
    shown.decision = decision;
    shown.previousSha1 = previous;
    m_manifest.certificates.append(shown);
}

bool CrawlManifest::end(const CaptureManifest::Outcome &outcome, const QVector<CaptureManifest::File> &files,
                        QString *error)
{
    // The fields are set before writing and stay set if the write fails, so write() can be called
    // again with the final state.
    m_manifest.ended = QDateTime::currentDateTimeUtc();
    m_manifest.inProgress = false;
    m_manifest.outcome = outcome;
    m_manifest.files = files;
    return write(error);
}

CaptureManifest::Certificate CrawlManifest::describe(const QSslCertificate &certificate)
{
    CaptureManifest::Certificate described;
    described.sha1 = Thumbprint::of(certificate);
    // toHex() gives lowercase digits, hence toUpper(); the 32 digest bytes become 64 digits
    // without separators.
    described.sha256 = QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex().toUpper());
    described.subject = distinguishedName(certificate.subjectInfoAttributes(),
                                          [&certificate](const QByteArray &a) { return certificate.subjectInfo(a); });
    described.issuer = distinguishedName(certificate.issuerInfoAttributes(),
                                         [&certificate](const QByteArray &a) { return certificate.issuerInfo(a); });
    described.serialNumber = QString::fromLatin1(certificate.serialNumber());
    described.validFrom = certificate.effectiveDate().toUTC();
    described.validTo = certificate.expiryDate().toUTC();
    return described;
}
