#ifndef CRAWLLEDGER_H
#define CRAWLLEDGER_H

#include "DataAccess/ServerConnection.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class DataRequester;

// The crawl's bookkeeping: the requests that wait for a place at the
// connection, those out there and those answered, the attempts of lost
// requests, and the figures of the summary.
class CrawlLedger
{
public:
    static constexpr int MaxAttempts = 3;

    struct Request
    {
        DataRequester *requester = nullptr;
        QString url;
    };

    // How a request came back.
    enum Outcome {
        Answered,
        // Lost by itself (refused, or its answer unusable): uses an attempt.
        Lost,
        // Lost as its connection went. Only the first such loss of a
        // connection uses an attempt: the server was at that request and
        // never got to the ones behind it.
        LostWithConnection,
    };

    // Requests handed to the connection at a time: what it pipelines, at most
    // its MaxInFlight, the default. The rest wait here, so a request lost with
    // the connection goes out first on the next.
    void setPipelineDepth(int depth);
    // A request that waits for its place; false, and nothing counted, when
    // the URL was queued before.
    bool enqueue(DataRequester *requester, const QString &url);
    // Whether a request waits and the connection has a place for it.
    bool canSend() const;
    // The next one to send: lost requests first, in the order they were lost.
    Request takeNext();
    // An answer, or the loss of one, came back. A lost request with attempts
    // left waits again, ahead of the others, and is not settled: false.
    bool settle(DataRequester *requester, const QString &url, Outcome outcome);
    // A new connection stands: its first loss uses an attempt again.
    void connectionMade();

    int issued() const;
    int answered() const;
    // Issued and not settled.
    int outstanding() const;
    int retries() const;

    void addBytes(qint64 bytes);
    void countSaved(int count = 1);
    void countPage(int count = 1);
    qint64 bytes() const;
    int saved() const;
    int pages() const;
    void addFailure(const QString &failure);
    int failureCount() const;
    // Failures found apart from the ledger, each with the failure count the
    // ledger had when the work that found it was handed over: each goes in
    // where it would have been had that work been done at once. In the
    // order found, and all handed over since the last insertion.
    void insertFailures(const QVector<QPair<int, QString>> &failures);
    QStringList failures() const;
    // "<saved> answers saved, <pages> pages, <bytes> bytes, <retries> retries, <failures> failures"
    QString figures() const;

private:
    QList<Request> m_waiting;
    QList<Request> m_lost;
    QSet<QString> m_queued;
    QHash<QString, int> m_resends;
    int m_pipelineDepth = ServerConnection::MaxInFlight;
    int m_atConnection = 0;
    int m_issued = 0;
    int m_answered = 0;
    int m_retries = 0;
    bool m_connectionLossCounted = false;

    int m_saved = 0;
    int m_pages = 0;
    qint64 m_bytes = 0;
    QStringList m_failures;
};

#endif // CRAWLLEDGER_H
