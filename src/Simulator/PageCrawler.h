#ifndef PAGECRAWLER_H
#define PAGECRAWLER_H

#include "Capture/CaptureManifest.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// Downloads the device menu, the configuration lists, the function-block
// names, the language binary and every parameter or clear page the menu names,
// and stores each answer in a file below the current working directory.
class PageCrawler : public QObject
{
    Q_OBJECT

public:
    // Process exit codes; when several apply, the lowest wins.
    enum ExitCode {
        AllAnswersSaved = 0,
        // The directory, the manifest or the all-pages file.
        CaptureNotCreated = 1,
        FilesNotWritten = 3,
        AnswersMissing = 4,
        CertificateNotTrusted = 5,
        // Nothing is done: that capture is not to be mixed with another.
        DirectoryHoldsCapture = 6,
        MenuNotParsed = 7,
        ErrorStatus = 8,
        HostNotFound = 9,
        Unreachable = 10,
        NoClientCertificate = 11,
        ClientCertificateRefused = 12,
    };
    Q_ENUM(ExitCode)

    static constexpr int DefaultTimeoutSeconds = 120;

    explicit PageCrawler(QObject *parent = nullptr);
    ~PageCrawler() override;

    // Gives up after this long without an answer or a new connection.
    void setTimeout(int seconds);
    // Requests out at a time, at the connection too (1 to its MaxInFlight).
    void setInFlight(int requests);
    // A pause before each request is sent, and before a connection the
    // device closed is made again, so that a device in service is asked gently.
    void setWait(int milliseconds);
    // Ends the crawl before its last answer: the reason is a failure of the
    // summary, the answers still out count as missing, the all-pages file
    // is closed and done() follows.
    void stop(ExitCode code, const QString &reason);
    // The same, without done(): the program ends for a reason of its own,
    // which the user has been told.
    void abandon(int code, const QString &reason);
    // The first requests went out.
    bool hasStarted() const;
    bool hasFinished() const;
    int exitCode() const;
    // Each failure, then the figures and the time taken: one line each, once done.
    QStringList summary() const;
    // The figures and failures for the manifest, once done; the exit code
    // and whether the capture is complete are the program's to say.
    CaptureManifest::Outcome outcome() const;
    // Every file written, in the order written, once done.
    QVector<CaptureManifest::File> files() const;

signals:
    void progressChanged(int answered, int issued);
    void done();

public slots:
    void loadMenu();

private slots:
    void readTree(QByteArray data, QByteArray, QString url, int error);
    void saveParamPage(QByteArray data, QByteArray, QString url, int error);

private:
    class Private;
    Private *const d;
};

#endif // PAGECRAWLER_H
