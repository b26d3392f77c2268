/*
 * Turns one capture, or the comparison of two, into a report on standard output or in a file, and
 * tells the outcome by the exit code. main() reads the command line, hands a verification over to
 * CaptureVerification, opens the captures and then the output, and only then compares.
 * writeReport() picks the writer and returns what could not be read, which is printed once the
 * report is complete. A failure to open or write ends the run early with its own message and code.
 */
#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Simulator/CaptureReport/Capture.h"
#include "Simulator/CaptureReport/CaptureComparison.h"
#include "Simulator/CaptureReport/CaptureVerification.h"
#include "Simulator/CaptureReport/CsvReportWriter.h"
#include "Simulator/CaptureReport/CsvWriter.h"
#include "Simulator/CaptureReport/HtmlReportWriter.h"
#include "Simulator/CaptureReport/ReportCommandLine.h"
#include "Simulator/CaptureReport/ReportHeader.h"
#include "Simulator/CaptureReport/TextReportWriter.h"
#include "Simulator/LabelFill/BufferedWriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <memory>

namespace {

const int OutputError = ReportCommandLine::OutputError;

// The exit code when the capture cannot be read or does not have the naming asked for; else 0.
int open(Capture *capture, ReportCommandLine &commandLine)
{
    // A name that cannot be used settles the matter before the capture is opened; both failures
    // then share one message and exit code.
    QString problem = commandLine.nameProblem(capture->directory());
    if (!problem.isEmpty())
        qDebug().noquote() << "Capture not read:" << capture->directory() << problem;
    else if (!capture->open())
        problem = capture->errorString();
    if (!problem.isEmpty()) {
        Logging::printLine(
            QStringLiteral("capturereport: cannot read the capture %1: %2").arg(capture->directory(), problem));
        return commandLine.captureError();
    }
    // A naming the document does not have would fall back to the default names.
    const QStringList namings = capture->fbNamings();
    // A capture that lists no namings gives nothing to check against, so the naming asked for is
    // then accepted.
    if (commandLine.hasNaming() && !namings.isEmpty() && !namings.contains(commandLine.naming())) {
        return commandLine.usageError(
            QStringLiteral("unknown naming '%1': the fbnames document of %2 has %3")
                .arg(commandLine.naming(), capture->directory(), namings.join(QLatin1String(", "))));
    }
    // Applied before the caller compares or writes, so that both captures of a comparison get the
    // same naming.
    if (commandLine.hasNaming())
        capture->setFbNaming(commandLine.naming());
    if (commandLine.customNames())
        capture->setUserDefinedNames(true);
    return 0;
}

// The report goes to the file only once it is whole.
std::unique_ptr<QFileDevice> openOutput(const ReportCommandLine &commandLine, QString *error)
{
    const QString path = commandLine.output();
    if (path.isEmpty()) {
        // QFile does not close a descriptor it was handed, so stdout outlives this object. It
        // needs no buffer of its own, as the report comes through a BufferedWriter.
        auto standardOutput = std::make_unique<QFile>();
        standardOutput->open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered);
        return standardOutput;
    }
    *error = commandLine.nameProblem(path);
    if (!error->isEmpty())
        return nullptr;
    // QSaveFile writes to a temporary file and replaces the target at commit(). If the run ends
    // before that, an existing report stays as it was.
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
}

// Serves failures to open, to flush and to commit. An empty path means standard output, as in
// openOutput().
int outputError(const QString &path, const QString &reason)
{
    const QString name = path.isEmpty() ? QStringLiteral("standard output") : path;
    qDebug().noquote() << "Failed to write" << name << reason;
    Logging::printLine(QStringLiteral("capturereport: cannot write %1: %2").arg(name, reason));
    return OutputError;
}

void reportProblems(const QStringList &problems, bool comparison)
{
    if (problems.isEmpty())
        return;
    // The names go to the debug log and the number to the user: three problems give three debug
    // lines, one warning and one printed line.
    for (const QString &problem : problems)
        qDebug().noquote() << "Not read:" << problem;
    qWarning().noquote() << "Files missing or unreadable in the capture:" << problems.size();
    if (comparison)
        Logging::printLine(QStringLiteral("capturereport: %1 file(s) of the captures could not be read, so the "
                                          "comparison is not whole (-v names them)")
                               .arg(problems.size()));
    else
        Logging::printLine(QStringLiteral("capturereport: %1 file(s) of the capture could not be read; the report "
                                          "names them")
                               .arg(problems.size()));
}

// The HTML page, the table or with --text the changes alone; the files that
// could not be read, of a comparison those that keep it from being whole.
QStringList writeReport(const ReportCommandLine &commandLine, const Capture &capture,
                        const CaptureComparison *comparison, BufferedWriter *out)
{
    // CSV is the one format here with separate writers for a capture and for a comparison.
    if (commandLine.isCsv()) {
        CsvWriter csv(out);
        if (!comparison)
            return CsvReportWriter::writeCapture(capture, &csv);
        CsvReportWriter::writeChanges(*comparison, &csv);
        return comparison->problems();
    }
    if (commandLine.isText()) {
        // This form has nothing to show for a single capture: comparison must not be null here.
        for (const QString &line : TextReportWriter::lines(*comparison)) {
            const QByteArray bytes = line.toUtf8() + '\n';
            out->write(std::string_view(bytes.constData(), size_t(bytes.size())));
        }
        return comparison->problems();
    }
    HtmlReportWriter writer(capture, out);
    // Null is passed on for a single capture; the problems are then asked of the writer, after
    // write().
    writer.setComparison(comparison);
    writer.write();
    return comparison ? comparison->problems() : writer.problems();
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    ReportCommandLine commandLine;
    if (!commandLine.process(argc, argv))
        return commandLine.exitCode();
    // Returns before a Capture is made or an output file is opened.
    if (commandLine.isVerification())
        return CaptureVerification::run(commandLine.capture(), commandLine.nameProblem(commandLine.capture()));

    const int captureError = commandLine.captureError();
    Capture capture(commandLine.capture());
    // Both captures are declared before the comparison that refers to them, so they are destroyed
    // after it.
    std::unique_ptr<Capture> earlier;
    if (commandLine.isComparison()) {
        earlier = std::make_unique<Capture>(commandLine.earlierCapture());
        if (const int failed = open(earlier.get(), commandLine))
            return failed;
    }
    if (const int failed = open(&capture, commandLine))
        return failed;

    QString error;
    // Opened ahead of the comparison, so that an unusable output path is reported before the pages
    // are read and compared.
    const std::unique_ptr<QFileDevice> device = openOutput(commandLine, &error);
    if (!device)
        return outputError(commandLine.output(), error);
    std::unique_ptr<CaptureComparison> comparison;
    if (earlier)
        comparison = std::make_unique<CaptureComparison>(*earlier, capture);
    BufferedWriter out(device.get());
    const QStringList problems = writeReport(commandLine, capture, comparison.get(), &out);
    // What the BufferedWriter still holds must reach the device before commit(), or a cut-off
    // report would replace the file.
    if (!out.flush())
        return outputError(commandLine.output(), out.errorString());
    // Standard output is a plain QFile: the cast gives null and there is nothing to commit.
    if (auto *file = qobject_cast<QSaveFile *>(device.get()); file && !file->commit())
        return outputError(commandLine.output(), file->errorString());
    reportProblems(problems, comparison != nullptr);
    for (const QString &warning : ReportHeader::warningLines(capture, earlier.get()))
        Logging::printLine(QStringLiteral("capturereport: warning: ") + warning);
    if (!comparison)
        return 0;
    // Unread files outrank changes: a comparison with five changes and one unread file returns
    // captureError, not Changes. A single capture has returned 0 above, even with files unread.
    if (!comparison->problems().isEmpty())
        return captureError;
    return comparison->hasChanges() ? ReportCommandLine::Changes : 0;
}
