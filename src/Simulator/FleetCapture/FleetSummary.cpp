/*
 * Turns the results of a fleet run into a plain text summary, an HTML table and an exit status.
 * The helpers in the anonymous namespace word a single result; line() and html() both build on
 * them, so text and page agree on status and details. write() renders both forms from the stored
 * results and saves them through writeFile(). Several decisions compare statuses with <= or >, so
 * they rest on the order of the enumerators in DeviceResult::Status.
 */
#include "Simulator/FleetCapture/FleetSummary.h"

#include <QDir>
#include <QSaveFile>

namespace {

QString statusText(const DeviceResult &result)
{
    switch (result.status) {
    case DeviceResult::Unchanged:
        return QStringLiteral("unchanged");
    case DeviceResult::Changes:
        return result.changeCount == 1 ? QStringLiteral("1 change")
                                       : QStringLiteral("%1 changes").arg(result.changeCount);
    case DeviceResult::NoBaseline:
        return QStringLiteral("no baseline");
    case DeviceResult::NotCompared:
        return QStringLiteral("not compared");
    case DeviceResult::Incomplete:
        return QStringLiteral("incomplete");
    case DeviceResult::CertificateNotTrusted:
        return QStringLiteral("certificate not trusted");
    case DeviceResult::CertificateChanged:
        return QStringLiteral("certificate changed");
    case DeviceResult::Unreachable:
        return QStringLiteral("unreachable");
    case DeviceResult::NotCrawled:
        return QStringLiteral("not crawled");
    }
    // Reached only by a value that none of the cases names; the status then reads as an empty
    // string.
    return QString();
}

QString details(const DeviceResult &result)
{
    QStringList parts;
    // The capture is named only for statuses up to NotCompared in enumerator order; later ones
    // leave it out even when it is set. Baseline and reason depend only on being non-empty.
    if (!result.capture.isEmpty() && result.status <= DeviceResult::NotCompared)
        parts << QStringLiteral("capture %1").arg(result.capture);
    if (!result.baseline.isEmpty())
        parts << QStringLiteral("baseline %1").arg(result.baseline);
    if (!result.reason.isEmpty())
        parts << result.reason;
    return parts.join(QLatin1String("; "));
}

// Also turns double quotes into entities, which the href attribute in html() needs as much as the
// cell text does.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The class names here must stay the same as those rowClass() returns, or the rows lose their
// colours.
const char *const Style = "body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
                          "td,th{border:1px solid #ccc;padding:.3em .6em;text-align:left;vertical-align:top}"
                          ".bad{background:#fdd}.changed{background:#ffd}.good{background:#dfd}"
                          "pre{margin:.3em 0;white-space:pre-wrap}";

// Unchanged is tested first because it would otherwise have to be told apart from the other
// statuses up to NoBaseline, which count as changed; whatever comes later in the enumerator order
// is bad.
QString rowClass(DeviceResult::Status status)
{
    if (status == DeviceResult::Unchanged)
        return QStringLiteral("good");
    return status <= DeviceResult::NoBaseline ? QStringLiteral("changed") : QStringLiteral("bad");
}

bool writeFile(const QString &path, const QByteArray &contents, QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // on the way leaves an earlier file as it was. A short write counts as a failure. error is
    // written without a check and must not be null.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

} // namespace

FleetSummary::FleetSummary(const QVector<DeviceResult> &results, const QDateTime &started)
    : m_results(results)
    , m_started(started)
{
}

QString FleetSummary::line(const DeviceResult &result)
{
    const QString more = details(result);
    // A device "A" that is Unreachable with the reason "timeout" and no baseline gives "A:
    // unreachable (timeout)"; without details the parentheses go too.
    return QStringLiteral("%1: %2%3")
        .arg(result.device.name, statusText(result), more.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(more));
}

QStringList FleetSummary::lines() const
{
    QStringList lines;
    for (const DeviceResult &result : m_results)
        lines << line(result);
    return lines;
}

QByteArray FleetSummary::html() const
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Fleet run %1</title>"
                                  "<style>%2</style></head><body>\n<h1>Fleet run %1</h1>\n"
                                  "<table><tr><th>device</th><th>group</th><th>address</th><th>result</th>"
                                  "<th>report</th></tr>\n")
                       .arg(escaped(m_started.toUTC().toString(Qt::ISODate)), QLatin1String(Style));
    for (const DeviceResult &result : m_results) {
        // The cell is built as markup from parts escaped one by one, so it must not be escaped
        // again when it goes into the row.
        QString cell = QStringLiteral("<b>%1</b>").arg(escaped(statusText(result)));
        if (!details(result).isEmpty())
            cell += QStringLiteral("<br>") + escaped(details(result));
        if (!result.changes.isEmpty())
            cell += QStringLiteral("<pre>%1</pre>").arg(escaped(result.changes.join(QLatin1Char('\n'))));
        const QString report = result.report.isEmpty()
            ? QString()
            : QStringLiteral("<a href=\"%1\">%2</a>")
                  .arg(escaped(result.report),
                       result.baseline.isEmpty() ? QStringLiteral("capture") : QStringLiteral("capture and changes"));
        // One arg() call with six values fills the places in a single pass, so a "%1" inside a
        // device name stays as text. Chained calls would replace it with a later value.
        page += QStringLiteral("<tr class=\"%1\"><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>\n")
                    .arg(rowClass(result.status), escaped(result.device.name), escaped(result.device.group),
                         escaped(result.device.address), cell, report);
    }
    page += QStringLiteral("</table>\n</body></html>\n");
    return page.toUtf8();
}

int FleetSummary::exitStatus() const
{
    int status = AllUnchanged;
    for (const DeviceResult &result : m_results) {
        // No later device can raise the status above SomeNotCaptured, so the search ends here.
        // After a mere change it goes on, since a worse device may follow. An empty run gives
        // AllUnchanged.
        if (result.status > DeviceResult::NoBaseline)
            return SomeNotCaptured;
        if (result.status != DeviceResult::Unchanged)
            status = SomeChanged;
    }
    return status;
}

bool FleetSummary::write(const QString &runDirectory, QString *error) const
{
    const QDir directory(runDirectory);
    const QByteArray text = lines().join(QLatin1Char('\n')).toUtf8() + '\n';
    // The page is rendered and written only once the summary has been saved; if the page then
    // fails, the new summary.txt stays.
    return writeFile(directory.filePath(QStringLiteral("summary.txt")), text, error)
        && writeFile(directory.filePath(QStringLiteral("index.html")), html(), error);
}
