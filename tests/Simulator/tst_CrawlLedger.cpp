/*
 * Exercises CrawlLedger as plain bookkeeping: requests are queued with enqueue(), taken with
 * takeNext() while canSend() allows, and ended or put back with settle(). No request leaves the
 * process, since the two DataRequester members serve only as owners to tell requests apart. Other
 * cases cover the figures for the summary and the order of failures. The cases use a ledger of
 * their own, so no counts carry over.
 */
#include "DataAccess/DataRequester.h"
#include "Simulator/CrawlLedger.h"

#include <QtTest>

namespace {

QString page(int number)
{
    return QStringLiteral("/cgi/parameterex?cmd=read&pmenu=%1").arg(number);
}

// Takes requests until the ledger allows no more in flight. Nothing is settled here, so the
// requests returned stay outstanding for the caller to answer or lose.
QStringList sendAll(CrawlLedger *ledger)
{
    QStringList urls;
    while (ledger->canSend())
        urls << ledger->takeNext().url;
    return urls;
}

} // namespace

class tst_CrawlLedger : public QObject
{
    Q_OBJECT

private slots:
    void pipelineDepth_data();
    void pipelineDepth();
    void lostRequestsGoFirst();
    void attempts_data();
    void attempts();
    void lossesOfConnections_data();
    void lossesOfConnections();
    void urlQueuedOnce();
    void figures();
    void insertedFailures_data();
    void insertedFailures();

private:
    DataRequester m_menu;
    DataRequester m_pages;
};

void tst_CrawlLedger::pipelineDepth_data()
{
    QTest::addColumn<int>("depth"); // 0: the default
    QTest::addColumn<int>("sendable");
    QTest::newRow("the connection's default") << 0 << 5;
    QTest::newRow("one at a time") << 1 << 1;
    QTest::newRow("three at a time") << 3 << 3;
}

void tst_CrawlLedger::pipelineDepth()
{
    QFETCH(int, depth);
    QFETCH(int, sendable);
    CrawlLedger ledger;
    // A depth of 0 in the row leaves the ledger untouched and so tests its default, 5.
    if (depth > 0)
        ledger.setPipelineDepth(depth);
    for (int number = 1; number <= 7; ++number)
        QVERIFY(ledger.enqueue(&m_pages, page(number)));

    QStringList expected;
    for (int number = 1; number <= sendable; ++number)
        expected << page(number);
    QCOMPARE(sendAll(&ledger), expected);
    // One answer frees one place. With a depth of 3, pages 1 to 3 are out, and answering page 1
    // lets page 4 go.
    QVERIFY(ledger.settle(&m_pages, page(1), CrawlLedger::Answered));
    QCOMPARE(sendAll(&ledger), QStringList{page(sendable + 1)});
    QCOMPARE(ledger.issued(), 7);
    QCOMPARE(ledger.answered(), 1);
    // Outstanding takes in what is queued as well as what is in flight: 7 issued less 1 answered.
    QCOMPARE(ledger.outstanding(), 6);
}

void tst_CrawlLedger::lostRequestsGoFirst()
{
    CrawlLedger ledger;
    ledger.enqueue(&m_menu, QStringLiteral("/cgi/menu"));
    for (int number = 1; number <= 6; ++number)
        ledger.enqueue(&m_pages, page(number));
    // The menu and pages 1 to 4 are in flight now; pages 5 and 6 wait.
    QCOMPARE(sendAll(&ledger).size(), 5);

    QVERIFY(!ledger.settle(&m_pages, page(3), CrawlLedger::Lost));
    QVERIFY(!ledger.settle(&m_menu, QStringLiteral("/cgi/menu"), CrawlLedger::Lost));
    // A lost request that will be tried again is still owed, so the number stays at 7.
    QCOMPARE(ledger.outstanding(), 7);

    const CrawlLedger::Request first = ledger.takeNext();
    QCOMPARE(first.url, page(3));
    QCOMPARE(first.requester, &m_pages);
    const CrawlLedger::Request second = ledger.takeNext();
    QCOMPARE(second.url, QStringLiteral("/cgi/menu"));
    QCOMPARE(second.requester, &m_menu);
    // The two lost requests took the two places their losses had freed, so five are in flight
    // again and page 5 has to wait for the next answer.
    QVERIFY(!ledger.canSend());
    QVERIFY(ledger.settle(&m_pages, page(1), CrawlLedger::Answered));
    QCOMPARE(ledger.takeNext().url, page(5));
}

// Each row gives the fate of successive attempts and what settle() must return for each: false
// when the request goes back in the queue, true when it is done with. The third loss returns true
// because the attempts are used up.
void tst_CrawlLedger::attempts_data()
{
    QTest::addColumn<QList<bool>>("losses");
    QTest::addColumn<QList<bool>>("settled");
    QTest::addColumn<int>("retries");
    QTest::newRow("answered at once") << QList<bool>{false} << QList<bool>{true} << 0;
    QTest::newRow("lost once, then answered") << QList<bool>{true, false} << QList<bool>{false, true} << 1;
    QTest::newRow("lost on every attempt")
        << QList<bool>{true, true, true} << QList<bool>{false, false, true} << CrawlLedger::MaxAttempts - 1;
}

void tst_CrawlLedger::attempts()
{
    QFETCH(QList<bool>, losses);
    QFETCH(QList<bool>, settled);
    QFETCH(int, retries);
    CrawlLedger ledger;
    ledger.enqueue(&m_pages, page(1));
    QList<bool> results;
    for (bool lost : qAsConst(losses)) {
        QVERIFY(ledger.canSend());
        results << ledger.settle(&m_pages, ledger.takeNext().url, lost ? CrawlLedger::Lost : CrawlLedger::Answered);
    }
    QCOMPARE(results, settled);
    QVERIFY(!ledger.canSend());
    QCOMPARE(ledger.retries(), retries);
    // Holds for the request that was given up too: the count is of settled requests, not of
    // answers that arrived.
    QCOMPARE(ledger.answered(), 1);
    QCOMPARE(ledger.outstanding(), 0);
}

void tst_CrawlLedger::lossesOfConnections_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("connections");
    QTest::addColumn<QStringList>("settled");
    QTest::addColumn<int>("retries");
    // Three requests lost on each of three connections: the first two rounds put all three back, 6
    // retries, and the third settles them.
    QTest::newRow("lost by itself: every loss uses an attempt")
        << int(CrawlLedger::Lost) << 3 << QStringList{page(1), page(2), page(3)} << 6;
    // Page 1 is first in line on each of three connections and uses its attempts up, while pages 2
    // and 3 are put back free of charge. Retries run 3, 3, 2, and then 2 more on the fourth
    // connection, where page 2 is the first loss: 10.
    QTest::newRow("lost with the connection: only its first loss does")
        << int(CrawlLedger::LostWithConnection) << 4 << QStringList{page(1)} << 10;
}

// Three requests on each connection, all lost with it, until the connections run out.
void tst_CrawlLedger::lossesOfConnections()
{
    QFETCH(int, outcome);
    QFETCH(int, connections);
    QFETCH(QStringList, settled);
    QFETCH(int, retries);
    CrawlLedger ledger;
    for (int number = 1; number <= 3; ++number)
        ledger.enqueue(&m_pages, page(number));
    QStringList settledUrls;
    for (int connection = 0; connection < connections; ++connection) {
        // Announces a new connection, so that the next loss counts as the first one on it.
        ledger.connectionMade();
        // The list is complete before the first loss is settled, so requests put back in this loop
        // go out on the next connection and not on this one.
        for (const QString &url : sendAll(&ledger)) {
            if (ledger.settle(&m_pages, url, CrawlLedger::Outcome(outcome)))
                settledUrls << url;
        }
    }
    QCOMPARE(settledUrls, settled);
    QCOMPARE(ledger.outstanding(), 3 - settled.size());
    QCOMPARE(ledger.retries(), retries);
}

void tst_CrawlLedger::urlQueuedOnce()
{
    CrawlLedger ledger;
    QVERIFY(ledger.enqueue(&m_pages, page(4)));
    QVERIFY(ledger.enqueue(&m_pages, page(5)));
    // The url is still queued, so the call returns false and neither the count nor the order
    // changes.
    QVERIFY(!ledger.enqueue(&m_pages, page(4)));
    QCOMPARE(ledger.issued(), 2);
    QCOMPARE(sendAll(&ledger), (QStringList{page(4), page(5)}));
}

void tst_CrawlLedger::figures()
{
    CrawlLedger ledger;
    QCOMPARE(ledger.figures(), QStringLiteral("0 answers saved, 0 pages, 0 bytes, 0 retries, 0 failures"));
    ledger.enqueue(&m_pages, page(1));
    // Losing a request once and not sending it again gives the single retry in the figures.
    ledger.settle(&m_pages, ledger.takeNext().url, CrawlLedger::Lost);
    ledger.addBytes(20);
    ledger.addBytes(10);
    ledger.countSaved();
    ledger.countSaved();
    ledger.countPage();
    ledger.addFailure(QStringLiteral("not written: a"));
    ledger.addFailure(QStringLiteral("not written: b"));
    QCOMPARE(ledger.failures(), (QStringList{"not written: a", "not written: b"}));
    QCOMPARE(ledger.figures(), QStringLiteral("2 answers saved, 1 pages, 30 bytes, 1 retries, 2 failures"));
}

using Placed = QVector<QPair<int, QString>>;

void tst_CrawlLedger::insertedFailures_data()
{
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<Placed>("placed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none to insert") << QStringList{"a"} << Placed() << QStringList{"a"};
    QTest::newRow("into an empty ledger") << QStringList() << Placed{{0, "x"}, {0, "y"}} << QStringList{"x", "y"};
    // The number is how many of the ledger's own failures stand before the inserted one: 0 puts x
    // ahead of a, 1 puts y and z between a and b in their given order, 2 puts w at the end.
    QTest::newRow("before, between and after")
        << QStringList{"a", "b"} << Placed{{0, "x"}, {1, "y"}, {1, "z"}, {2, "w"}}
        << QStringList{"x", "a", "y", "z", "b", "w"};
}

void tst_CrawlLedger::insertedFailures()
{
    QFETCH(QStringList, found);
    QFETCH(Placed, placed);
    QFETCH(QStringList, expected);
    CrawlLedger ledger;
    for (const QString &failure : found)
        ledger.addFailure(failure);
    ledger.insertFailures(placed);
    QCOMPARE(ledger.failures(), expected);
    QCOMPARE(ledger.failureCount(), expected.size());
}

QTEST_GUILESS_MAIN(tst_CrawlLedger)
#include "tst_CrawlLedger.moc"
