#ifndef CAPTUREMANIFEST_H
#define CAPTUREMANIFEST_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// What a capture says about itself, in a JSON file in its root: the device,
// when and how it was crawled, whether the crawl finished, and every file the
// crawl wrote with its size, SHA-256 and the status of its answer. The crawler
// writes it when it starts, marked as in progress, and replaces it when it
// ends, so that a crawl that was killed stays visibly incomplete. Readers take
// a capture's files from its list, not from what lies in the directory: a
// file it does not list, or lists with an error status, is no document.
struct CaptureManifest
{
    // A reader refuses a manifest of a later format.
    static constexpr int FormatVersion = 1;

    struct Certificate
    {
        QString sha1; // upper-case hexadecimal, as on the trusted list
        QString sha256; // upper-case hexadecimal
        QString subject;
        QString issuer;
        QString serialNumber;
        QDateTime validFrom;
        QDateTime validTo;
        // How the crawl decided on it: "trusted", "trustedChanged", "acceptedNew",
        // "acceptedChanged", "refusedNew" or "refusedChanged".
        QString decision;
        // What the address showed when it was last accepted, where that was another.
        QString previousSha1;
    };

    struct Options
    {
        int inFlight = 0;
        int waitMs = 0;
        int timeoutSeconds = 0;
        qint64 maxAnswerSize = 0;
        bool overwrite = false;
    };

    struct Outcome
    {
        // -1 while the crawl runs.
        int exitCode = -1;
        QString meaning;
        // The exit code is 0: every answer arrived and was saved.
        bool complete = false;
        int answersSaved = 0;
        int pages = 0;
        qint64 bytes = 0;
        int retries = 0;
        // The summary's failure lines.
        QStringList failures;
    };

    struct File
    {
        QString path; // relative to the capture's root
        qint64 size = 0;
        QString sha256; // lower-case hexadecimal
        // The HTTP status of the answer saved in it; 0 for a file that is no
        // single answer (the all-pages file).
        int status = 0;
    };

    // "capture-manifest.json"
    static QString fileName();

    QByteArray toJson() const;
    // False, with the reason, for bytes that are no manifest of a format this reads.
    static bool fromJson(const QByteArray &json, CaptureManifest *manifest, QString *error);
    static bool read(const QString &path, CaptureManifest *manifest, QString *error);
    // Replaces the file at once, never leaving a part of it behind.
    bool write(const QString &path, QString *error) const;

    int formatVersion = FormatVersion;
    QString tool;
    QString toolVersion;
    QString host;
    int port = 0;
    // The device's first, then any other it showed on a later connection.
    QVector<Certificate> certificates;
    QString clientSha1;
    Options options;
    QDateTime started;
    QDateTime ended;
    bool inProgress = true;
    Outcome outcome;
    // The crawl's own log, never listed: it is written after the manifest.
    QString log;
    QVector<File> files;
};

#endif // CAPTUREMANIFEST_H
