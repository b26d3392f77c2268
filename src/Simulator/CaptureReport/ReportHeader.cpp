#include "Simulator/CaptureReport/ReportHeader.h"

#include "Simulator/CaptureReport/Capture.h"
#include "Simulator/CaptureReport/HtmlText.h"
#include "Simulator/CaptureReport/ManifestCheck.h"

#include <QStringList>

using HtmlText::escaped;

namespace {

// The differences shown in the page; --verify lists every one.
const int MaxListed = 1000;

QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz 'UTC'"))
                          : QStringLiteral("(not recorded)");
}

QString row(const QString &heading, const QString &value)
{
    return QLatin1String("<tr><th>") + escaped(heading) + QLatin1String("</th><td>") + escaped(value)
        + QLatin1String("</td></tr>\n");
}

QString listHtml(const QStringList &lines, const QString &rest)
{
    QString html = QStringLiteral("<ul>\n");
    for (int i = 0; i < lines.size() && i < MaxListed; ++i)
        html += QLatin1String("<li>") + escaped(lines.at(i)) + QLatin1String("</li>\n");
    if (lines.size() > MaxListed)
        html += QLatin1String("<li>") + escaped(rest.arg(lines.size() - MaxListed)) + QLatin1String("</li>\n");
    return html + QLatin1String("</ul>\n");
}

QString certificateText(const CaptureManifest::Certificate &certificate)
{
    return QStringLiteral("SHA-1 %1, SHA-256 %2").arg(certificate.sha1, certificate.sha256);
}

QString identityRows(const CaptureManifest &manifest)
{
    QString html = row(QStringLiteral("Device"), QStringLiteral("%1:%2").arg(manifest.host).arg(manifest.port));
    if (manifest.certificates.isEmpty()) {
        html += row(QStringLiteral("Certificate"), QStringLiteral("(none: no connection was made)"));
    } else {
        const CaptureManifest::Certificate &certificate = manifest.certificates.first();
        html += row(QStringLiteral("Certificate subject"), certificate.subject)
            + row(QStringLiteral("Thumbprint"), certificateText(certificate))
            + row(QStringLiteral("Serial number"), certificate.serialNumber)
            + row(QStringLiteral("Decision"), certificate.decision);
        for (int i = 1; i < manifest.certificates.size(); ++i)
            html += row(QStringLiteral("Later certificate"), certificateText(manifest.certificates.at(i)));
    }
    const CaptureManifest::Outcome &outcome = manifest.outcome;
    html
        += row(QStringLiteral("Crawled"), timeText(manifest.started) + QLatin1String(" to ") + timeText(manifest.ended))
        + row(QStringLiteral("Tool"), manifest.tool + QLatin1Char(' ') + manifest.toolVersion);
    if (manifest.inProgress)
        return html + row(QStringLiteral("Outcome"), QStringLiteral("(the crawl never ended)"));
    return html
        + row(QStringLiteral("Outcome"),
              QStringLiteral("%1 (exit code %2): %3 answers saved, %4 pages, %5 bytes, %6 retries")
                  .arg(outcome.meaning)
                  .arg(outcome.exitCode)
                  .arg(outcome.answersSaved)
                  .arg(outcome.pages)
                  .arg(outcome.bytes)
                  .arg(outcome.retries));
}

QString warningsHtml(const ManifestCheck &check)
{
    QString html;
    for (const QString &warning : check.warnings())
        html += QLatin1String("<p class=\"warning\">") + escaped(warning) + QLatin1String("</p>\n");
    if (check.state() == ManifestCheck::Ended && !check.manifest().outcome.failures.isEmpty())
        html += listHtml(check.manifest().outcome.failures, QStringLiteral("and %1 more failures"));
    if (check.state() == ManifestCheck::Ended && !check.differences().isEmpty()) {
        QStringList lines;
        for (const ManifestCheck::Difference &difference : check.differences())
            lines.append(difference.line());
        html += listHtml(lines, QStringLiteral("and %1 more (capturereport --verify lists them all)"));
    }
    return html;
}

QString captureHtml(const Capture &capture, const QString &title)
{
    const ManifestCheck &check = capture.manifestCheck();
    QString html = QLatin1String("<div class=\"identity\">\n");
    if (!title.isEmpty()) {
        html += QLatin1String("<h2>") + escaped(title) + QLatin1String(" <span class=\"file\">")
            + escaped(capture.directory()) + QLatin1String("</span></h2>\n");
    }
    const QString warnings = warningsHtml(check);
    if (!warnings.isEmpty())
        html += QLatin1String("<div class=\"warnings\" role=\"alert\">\n") + warnings + QLatin1String("</div>\n");
    if (check.state() == ManifestCheck::Ended || check.state() == ManifestCheck::InProgress)
        html += QLatin1String("<table>\n") + identityRows(check.manifest()) + QLatin1String("</table>\n");
    return html + QLatin1String("</div>\n");
}

QString sha1Of(const Capture &capture)
{
    const ManifestCheck &check = capture.manifestCheck();
    const bool read = check.state() == ManifestCheck::Ended || check.state() == ManifestCheck::InProgress;
    return read && !check.manifest().certificates.isEmpty() ? check.manifest().certificates.first().sha1 : QString();
}

} // namespace

QString ReportHeader::html(const Capture &capture, const Capture *earlier)
{
    QString html = QStringLiteral("<section id=\"identities\">\n");
    if (!earlier)
        return html + captureHtml(capture, QString()) + QLatin1String("</section>\n");
    const QString mismatch = deviceMismatch(*earlier, capture);
    if (!mismatch.isEmpty()) {
        html += QLatin1String("<div class=\"warnings\" role=\"alert\"><p class=\"warning\">") + escaped(mismatch)
            + QLatin1String("</p></div>\n");
    }
    return html + captureHtml(*earlier, QStringLiteral("Earlier capture"))
        + captureHtml(capture, QStringLiteral("Later capture")) + QLatin1String("</section>\n");
}

QStringList ReportHeader::warningLines(const Capture &capture, const Capture *earlier)
{
    QStringList lines;
    if (earlier && !deviceMismatch(*earlier, capture).isEmpty())
        lines.append(deviceMismatch(*earlier, capture));
    for (const Capture *each : {earlier, &capture}) {
        if (!each || each->manifestCheck().state() == ManifestCheck::NoManifest)
            continue;
        for (const QString &warning : each->manifestCheck().warnings())
            lines.append(each->directory() + QLatin1String(": ") + warning);
    }
    return lines;
}

QString ReportHeader::deviceMismatch(const Capture &earlier, const Capture &later)
{
    const QString before = sha1Of(earlier);
    const QString after = sha1Of(later);
    if (before.isEmpty() || after.isEmpty() || before.compare(after, Qt::CaseInsensitive) == 0)
        return QString();
    return QStringLiteral("The captures are of different devices: the earlier one's certificate is %1, the later "
                          "one's %2.")
        .arg(before, after);
}
