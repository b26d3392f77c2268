/*
 * Tracks each crawl request from its first queueing until it is settled. A caller enqueues URLs,
 * sends while canSend() holds by calling takeNext(), and reports each result through settle(),
 * which either requeues a lost request or closes it. The count of requests at the connection ties
 * these calls together: takeNext() raises it and settle() lowers it, so each request taken must be
 * settled exactly once.
 */
#include "Simulator/CrawlLedger.h"

void CrawlLedger::setPipelineDepth(int depth)
{
    m_pipelineDepth = depth;
}

bool CrawlLedger::enqueue(DataRequester *requester, const QString &url)
{
    // URLs are never removed from this set, so a URL stays refused after it has been settled.
    if (m_queued.contains(url))
        return false;
    m_queued.insert(url);
    ++m_issued;
    m_waiting.append(Request{requester, url});
    return true;
}

bool CrawlLedger::canSend() const
{
    return m_atConnection < m_pipelineDepth && !(m_lost.isEmpty() && m_waiting.isEmpty());
}

CrawlLedger::Request CrawlLedger::takeNext()
{
    // Needs a waiting request, as canSend() checks: takeFirst() must not run on an empty list.
    ++m_atConnection;
    return m_lost.isEmpty() ? m_waiting.takeFirst() : m_lost.takeFirst();
}

bool CrawlLedger::settle(DataRequester *requester, const QString &url, Outcome outcome)
{
    --m_atConnection;
    bool usesAttempt = outcome == Lost;
    if (outcome == LostWithConnection) {
        usesAttempt = !m_connectionLossCounted;
        m_connectionLossCounted = true;
    }
    if (outcome != Answered) {
        int &resends = m_resends[url];
        // With MaxAttempts 3, losses one and two requeue the URL; the third finds resends at 2,
        // fails 2 + 1 < 3 and settles it, counted as answered.
        if (!usesAttempt || resends + 1 < MaxAttempts) {
            if (usesAttempt)
                ++resends;
            ++m_retries;
            m_lost.append(Request{requester, url});
            return false;
        }
    }
    ++m_answered;
    return true;
}

void CrawlLedger::connectionMade()
{
    m_connectionLossCounted = false;
}

int CrawlLedger::issued() const
{
    return m_issued;
}

int CrawlLedger::answered() const
{
    return m_answered;
}

int CrawlLedger::outstanding() const
{
    return m_issued - m_answered;
}

int CrawlLedger::retries() const
{
    return m_retries;
}

void CrawlLedger::addBytes(qint64 bytes)
{
    m_bytes += bytes;
}

void CrawlLedger::countSaved(int count)
{
    m_saved += count;
}

void CrawlLedger::countPage(int count)
{
    m_pages += count;
}

qint64 CrawlLedger::bytes() const
{
    return m_bytes;
}

int CrawlLedger::saved() const
{
    return m_saved;
}

int CrawlLedger::pages() const
{
    return m_pages;
}

void CrawlLedger::addFailure(const QString &failure)
{
    m_failures.append(failure);
}

int CrawlLedger::failureCount() const
{
    return m_failures.size();
}

void CrawlLedger::insertFailures(const QVector<QPair<int, QString>> &failures)
{
    int inserted = 0;
    // Each insertion shifts later positions by one. With failures a, b and insertions (1, x), (1,
    // y), (2, z), the indexes are 1, 2 and 4, giving a, x, y, b, z.
    for (const QPair<int, QString> &failure : failures)
        m_failures.insert(failure.first + inserted++, failure.second);
}

QStringList CrawlLedger::failures() const
{
    return m_failures;
}

QString CrawlLedger::figures() const
{
    return QStringLiteral("%1 answers saved, %2 pages, %3 bytes, %4 retries, %5 failures")
        .arg(m_saved)
        .arg(m_pages)
        .arg(m_bytes)
        .arg(m_retries)
        .arg(m_failures.size());
}
