/*
 * Checks a SerialWorker from outside: posted jobs run in order on another thread, a post waits
 * while the bytes already held leave no room, and destruction still runs what is queued. The jobs
 * fill plain vectors of the test by reference, so these are read only after waitForDone() or once
 * the worker is gone.
 */
#include "Simulator/SerialWorker.h"

#include <QtTest>

#include <QAtomicInt>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace {

const int boundMs = 10000;

// Posts on a thread of its own, so that a post that waits can be seen waiting.
std::unique_ptr<QThread> postFromAnotherThread(SerialWorker *worker, qint64 bytes, QAtomicInt *ran, QAtomicInt *posted)
{
    std::unique_ptr<QThread> poster(QThread::create([worker, bytes, ran, posted] {
        worker->post([ran] { ran->ref(); }, bytes);
        // Counts up only once post() has come back, so 0 means the post has not returned.
        posted->ref();
    }));
    poster->start();
    return poster;
}

} // namespace

class tst_SerialWorker : public QObject
{
    Q_OBJECT

private slots:
    void jobsRunInOrderOnAnotherThread();
    void posterWaitsBeyondTheBound_data();
    void posterWaitsBeyondTheBound();
    void destructionRunsWhatIsPosted();
};

void tst_SerialWorker::jobsRunInOrderOnAnotherThread()
{
    SerialWorker worker;
    QVector<int> order;
    QAtomicInt onThisThread;
    for (int i = 0; i < 1000; ++i) {
        worker.post(
            [&order, &onThisThread, i, self = QThread::currentThread()] {
                // No lock: this relies on jobs running one at a time and on waitForDone() before
                // the read.
                order.append(i);
                // self was captured while posting, so it is the test's thread.
                if (QThread::currentThread() == self)
                    onThisThread.ref();
            },
            100);
    }
    worker.waitForDone();
    QCOMPARE(order.size(), 1000);
    QVERIFY(std::is_sorted(order.cbegin(), order.cend()));
    QCOMPARE(int(onThisThread), 0);
    // Done means done again after more work; an idle worker takes a job of any size.
    worker.post([&order] { order.append(1000); }, 10 * SerialWorker::DefaultByteBound);
    worker.waitForDone();
    QCOMPARE(order.size(), 1001);
}

void tst_SerialWorker::posterWaitsBeyondTheBound_data()
{
    QTest::addColumn<qint64>("held");
    QTest::addColumn<qint64>("posted");
    QTest::addColumn<bool>("waits");
    const qint64 bound = 4096;
    const qint64 overhead = SerialWorker::JobOverhead;
    // A job is taken to cost its bytes plus JobOverhead: 2048 + 2048 = 4096 just fits, one byte
    // more makes 4097 and waits.
    QTest::newRow("both fit") << bound / 2 - overhead << bound / 2 - overhead << false;
    QTest::newRow("one byte over") << bound / 2 - overhead << bound / 2 - overhead + 1 << true;
    QTest::newRow("larger than the bound behind another") << qint64(0) << 10 * bound << true;
}

void tst_SerialWorker::posterWaitsBeyondTheBound()
{
    QFETCH(qint64, held);
    QFETCH(qint64, posted);
    QFETCH(bool, waits);
    // Declared before the worker, so that the semaphore and counters outlive the jobs using them.
    QSemaphore release;
    QAtomicInt ran;
    QAtomicInt returned;
    SerialWorker worker(4096);
    worker.post([&release] { release.acquire(); }, held);
    std::unique_ptr<QThread> poster = postFromAnotherThread(&worker, posted, &ran, &returned);
    // A failed check returns early: the first job must still end for the worker to.
    const auto unblock = qScopeGuard([&release, &poster] {
        release.release();
        poster->wait(boundMs);
    });
    if (waits) {
        // Still waiting a while later: the first job holds its bytes.
        QThread::msleep(100);
        QCOMPARE(int(returned), 0);
    } else {
        // The first job is still blocked here, so a return shows that both fitted at once.
        QTRY_COMPARE_WITH_TIMEOUT(int(returned), 1, boundMs);
    }
    release.release();
    QVERIFY(poster->wait(boundMs));
    QCOMPARE(int(returned), 1);
    // A returned post is only queued; its job may not have run yet.
    worker.waitForDone();
    QCOMPARE(int(ran), 1);
}

void tst_SerialWorker::destructionRunsWhatIsPosted()
{
    QVector<int> order;
    {
        SerialWorker worker;
        // Keeps the worker busy, so that jobs are still queued when the scope ends.
        worker.post([] { QThread::msleep(50); }, 0);
        for (int i = 0; i < 10; ++i)
            worker.post([&order, i] { order.append(i); }, 0);
    }
    QCOMPARE(order, (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

QTEST_GUILESS_MAIN(tst_SerialWorker)
#include "tst_SerialWorker.moc"
