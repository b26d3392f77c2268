#include "Simulator/PageCrawler.h"

#include "Capture/CaptureRules.h"
#include "DataAccess/DataRequester.h"
#include "DataAccess/ServerConnection.h"
#include "Models/MenuSaxHandler.h"
#include "Models/XmlNesting.h"
#include "Simulator/CaptureWriter.h"
#include "Simulator/CrawlLedger.h"
#include "Simulator/SerialWorker.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPair>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <functional>

namespace {

// Real menus are about a dozen item levels deep. The XML reader recurses per
// element level and overflows the stack at about 20000: elements around and
// between the items may add levels, but not as many.
const int maxMenuDepth = 1000;
const int maxElementDepth = 4000;

// Why a menu is not read at all; empty when it is read.
QString depthRefusal(const QByteArray &menu)
{
    if (XmlNesting::depth(menu, maxMenuDepth, QStringLiteral("item")) > maxMenuDepth)
        return QStringLiteral("menu nested deeper than %1 levels").arg(maxMenuDepth);
    if (XmlNesting::depth(menu, maxElementDepth) > maxElementDepth)
        return QStringLiteral("menu nested deeper than %1 elements").arg(maxElementDepth);
    return QString();
}

// When several exit codes apply, the lowest wins; success is none of them.
int lowestCode(int current, int code)
{
    if (current == PageCrawler::AllAnswersSaved)
        return code;
    return code == PageCrawler::AllAnswersSaved ? current : std::min(current, code);
}

} // namespace

class PageCrawler::Private
{
public:
    explicit Private(PageCrawler *q);
    ~Private();

    bool takeAnswer(DataRequester *requester, const QString &url, int error);
    void sendWaiting();
    void afterAnswer();
    void connectionChanged();

    void readMenu(const QByteArray &data);
    void requestParameterPages(MenuNode *top);
    void requestParameterPage(MenuNode *node);

    void save(const QByteArray &data, const QString &url, int status);
    void awaitWriter(const std::function<void(CaptureWriter *)> &job);
    bool openAllPages();
    void takeFileOutcome(const CaptureWriter::Outcome &outcome);

    void fail(int exitCode, const QString &failure);
    void raise(int exitCode);
    void countMissing();
    void progressMade();
    void pauseOver();
    void end(int exitCode, const QString &reason);
    void settle();
    void finish();
    void reportProgress();

    PageCrawler *const q;
    DataRequester *menuRequester = nullptr;
    DataRequester *pageRequester = nullptr;
    MenuNode *root;
    CrawlLedger ledger;

    bool started = false;
    bool connected = false;
    bool finished = false;
    int code = AllAnswersSaved;
    QVector<CaptureManifest::File> files;

    QTimer progressTimer;
    QElapsedTimer clock;
    // Runs before each request goes out while a wait is set.
    QTimer pause;
    bool waited = false;

    // Touched by the writer's jobs alone; what they found comes back with the
    // last of them.
    CaptureWriter capture;
    // Last, so that it is gone, its jobs done, before what they use.
    SerialWorker writer;
};

PageCrawler::Private::Private(PageCrawler *q)
    : q(q)
    , root(new MenuNode)
{
    clock.start();
    progressTimer.setSingleShot(true);
    progressTimer.setTimerType(Qt::PreciseTimer);
    progressTimer.setInterval(DefaultTimeoutSeconds * 1000);
    pause.setSingleShot(true);
    pause.setTimerType(Qt::PreciseTimer);
}

PageCrawler::Private::~Private()
{
    delete root;
}

// Decides what an answer is worth: false when nothing is to be saved.
bool PageCrawler::Private::takeAnswer(DataRequester *requester, const QString &url, int error)
{
    if (finished)
        return false;
    // A status, whatever it is, is an answer; the negative codes are none.
    if (error > 0)
        progressMade();
    // The connection reports its losses once it is down; while it stands, a
    // request is lost by itself.
    CrawlLedger::Outcome outcome = CrawlLedger::Answered;
    if (error == ServerConnection::ErrorLostResponse)
        outcome = ServerConnection::instance()->isConnected() ? CrawlLedger::Lost : CrawlLedger::LostWithConnection;
    if (!ledger.settle(requester, url, outcome)) {
        qDebug().noquote() << "Lost, sending again:" << url;
        return false;
    }

    reportProgress();
    switch (error) {
    case ServerConnection::ALL_OK:
        return true;
    case ServerConnection::ErrorLostResponse:
        qWarning().noquote() << "No answer after" << CrawlLedger::MaxAttempts << "attempts:" << url;
        fail(AnswersMissing,
             QStringLiteral("not received after %1 attempts: %2").arg(CrawlLedger::MaxAttempts).arg(url));
        return false;
    case ServerConnection::ErrorAlreadyQueued:
        qDebug().noquote() << "Refused as already queued, nothing saved:" << url;
        return false;
    default:
        fail(ErrorStatus, QStringLiteral("answered with status %1: %2").arg(error).arg(url));
        return true;
    }
}

// Only what the connection writes at once: a request that waited there
// would go out on the next connection ahead of those lost with this one.
void PageCrawler::Private::sendWaiting()
{
    while (ledger.canSend() && ServerConnection::instance()->isWritable()) {
        if (pause.interval() > 0 && !waited) {
            if (!pause.isActive())
                pause.start();
            return;
        }
        waited = false;
        const CrawlLedger::Request request = ledger.takeNext();
        request.requester->requestURL(request.url);
    }
}

void PageCrawler::Private::connectionChanged()
{
    const bool nowConnected = ServerConnection::instance()->isConnected();
    if (nowConnected && !connected) {
        ledger.connectionMade();
        progressMade();
    }
    connected = nowConnected;
}

void PageCrawler::Private::readMenu(const QByteArray &data)
{
    delete root;
    root = new MenuNode;
    const QString refusal = depthRefusal(data);
    if (!refusal.isEmpty()) {
        qDebug().noquote() << "Parsing file failed" << refusal;
        fail(MenuNotParsed, refusal + QStringLiteral(", no page requested"));
        return;
    }
    QSet<MenuNode *> nodes;
    if (!MenuSaxHandler::parse(data, root, &nodes)) {
        qDebug().noquote() << "Parsing file failed" << data;
        fail(MenuNotParsed, QStringLiteral("menu did not parse; the pages of the part read were requested"));
    }
    requestParameterPages(root);
}

// Post-order, children before their parent, without recursion.
void PageCrawler::Private::requestParameterPages(MenuNode *top)
{
    QVector<QPair<MenuNode *, int>> stack{qMakePair(top, 0)};
    while (!stack.isEmpty()) {
        auto &frame = stack.last();
        if (frame.second < frame.first->children.size()) {
            MenuNode *child = frame.first->children.at(frame.second++);
            stack.append(qMakePair(child, 0));
            continue;
        }
        MenuNode *node = frame.first;
        stack.removeLast();
        requestParameterPage(node);
    }
}

void PageCrawler::Private::requestParameterPage(MenuNode *node)
{
    if (node->url.isEmpty())
        return;
    const QString url = CaptureRules::parameterPageUrl(node->url);
    if (url.isEmpty())
        pageRequester->requestParameterPage(node->url); // not sent: refused with the requester's record
    else if (!ledger.enqueue(pageRequester, url))
        qDebug().noquote() << "Page requested already:" << node->url;
}

// Creating thousands of files costs the kernel about as much as the network
// does: they are written on a thread of their own meanwhile. Each failure
// found goes in where the answer came.
void PageCrawler::Private::save(const QByteArray &data, const QString &url, int status)
{
    ledger.addBytes(data.size());
    const int position = ledger.failureCount();
    CaptureWriter *const writing = &capture;
    writer.post([writing, data, url, status, position] { writing->save(data, url, status, position); }, data.size());
}

// Runs the job on the writer's thread after those posted before it, and
// returns once it is done.
void PageCrawler::Private::awaitWriter(const std::function<void(CaptureWriter *)> &job)
{
    CaptureWriter *const writing = &capture;
    writer.post([writing, job] { job(writing); }, 0);
    writer.waitForDone();
}

bool PageCrawler::Private::openAllPages()
{
    bool opened = false;
    awaitWriter([&opened](CaptureWriter *writing) { opened = writing->openAllPages(); });
    return opened;
}

void PageCrawler::Private::takeFileOutcome(const CaptureWriter::Outcome &outcome)
{
    ledger.countSaved(outcome.saved);
    ledger.countPage(outcome.pages);
    ledger.insertFailures(outcome.failures);
    files += outcome.files;
    if (!outcome.failures.isEmpty())
        raise(FilesNotWritten);
}

void PageCrawler::Private::fail(int exitCode, const QString &failure)
{
    ledger.addFailure(failure);
    raise(exitCode);
}

void PageCrawler::Private::raise(int exitCode)
{
    code = lowestCode(code, exitCode);
}

void PageCrawler::Private::countMissing()
{
    if (ledger.outstanding() > 0)
        fail(AnswersMissing, QStringLiteral("%1 answers never arrived").arg(ledger.outstanding()));
}

void PageCrawler::Private::progressMade()
{
    if (!finished)
        progressTimer.start();
}

// The device's pause is no lack of progress.
void PageCrawler::Private::pauseOver()
{
    waited = true;
    progressMade();
    sendWaiting();
}

void PageCrawler::Private::afterAnswer()
{
    sendWaiting();
    if (started && !finished && ledger.outstanding() == 0)
        finish();
}

void PageCrawler::Private::end(int exitCode, const QString &reason)
{
    fail(exitCode, reason);
    countMissing();
    settle();
}

void PageCrawler::Private::settle()
{
    finished = true;
    progressTimer.stop();
    pause.stop();
    const int position = ledger.failureCount();
    CaptureWriter::Outcome outcome;
    awaitWriter([position, &outcome](CaptureWriter *writing) {
        writing->closeAllPages(position);
        outcome = writing->takeOutcome();
    });
    takeFileOutcome(outcome);
}

void PageCrawler::Private::finish()
{
    settle();
    emit q->done();
}

void PageCrawler::Private::reportProgress()
{
    emit q->progressChanged(ledger.answered(), ledger.issued());
}

PageCrawler::PageCrawler(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    d->menuRequester = new DataRequester(this);
    connect(d->menuRequester, &DataRequester::replyData, this, &PageCrawler::readTree);
    d->pageRequester = new DataRequester(this);
    connect(d->pageRequester, &DataRequester::replyData, this, &PageCrawler::saveParamPage);

    connect(ServerConnection::instance(), &ServerConnection::connectionStateChanged, this,
            [this] { d->connectionChanged(); });
    connect(&d->pause, &QTimer::timeout, this, [this] { d->pauseOver(); });
    connect(&d->progressTimer, &QTimer::timeout, this, [this] {
        const ServerConnection *connection = ServerConnection::instance();
        const QString error = connection->lastSocketError();
        stop(AnswersMissing,
             QStringLiteral("no progress for %1 s with %2 (last socket error: %3), giving up")
                 .arg(d->progressTimer.interval() / 1000)
                 .arg(connection->host(), error.isEmpty() ? QStringLiteral("none") : error));
    });
    d->progressTimer.start();
}

PageCrawler::~PageCrawler()
{
    delete d;
}

void PageCrawler::setTimeout(int seconds)
{
    d->progressTimer.setInterval(seconds * 1000);
    d->progressMade();
}

void PageCrawler::setInFlight(int requests)
{
    d->ledger.setPipelineDepth(requests);
    ServerConnection::instance()->setMaxInFlight(requests);
}

void PageCrawler::setWait(int milliseconds)
{
    d->pause.setInterval(milliseconds);
    ServerConnection::instance()->setReconnectWait(milliseconds);
}

void PageCrawler::stop(ExitCode code, const QString &reason)
{
    if (d->finished)
        return;
    d->end(code, reason);
    emit done();
}

void PageCrawler::abandon(int code, const QString &reason)
{
    if (!d->finished)
        d->end(code, reason);
}

bool PageCrawler::hasStarted() const
{
    return d->started;
}

bool PageCrawler::hasFinished() const
{
    return d->finished;
}

int PageCrawler::exitCode() const
{
    return d->code;
}

QStringList PageCrawler::summary() const
{
    return d->ledger.failures() << d->ledger.figures()
        + QStringLiteral(", %1 s").arg(d->clock.elapsed() / 1000.0, 0, 'f', 1);
}

CaptureManifest::Outcome PageCrawler::outcome() const
{
    CaptureManifest::Outcome outcome;
    outcome.answersSaved = d->ledger.saved();
    outcome.pages = d->ledger.pages();
    outcome.bytes = d->ledger.bytes();
    outcome.retries = d->ledger.retries();
    outcome.failures = d->ledger.failures();
    return outcome;
}

QVector<CaptureManifest::File> PageCrawler::files() const
{
    return d->files;
}

void PageCrawler::loadMenu()
{
    if (!d->menuRequester->isConnected()) {
        qDebug() << "Not yet connected!";
        return;
    }
    if (d->started) {
        d->sendWaiting();
        return;
    }
    d->started = true;
    if (!d->openAllPages()) {
        qDebug().noquote() << "Failed to open" << CaptureWriter::allPagesFileName();
        d->fail(CaptureNotCreated, QStringLiteral("not created: %1").arg(CaptureWriter::allPagesFileName()));
        d->finish();
        return;
    }
    // Counted before any goes out: an answer may come back within the call.
    for (const CaptureRules::Document document : CaptureRules::documents()) {
        DataRequester *requester = document == CaptureRules::Menu ? d->menuRequester : d->pageRequester;
        d->ledger.enqueue(requester, CaptureRules::documentUrl(document));
    }
    d->sendWaiting();
    d->reportProgress();
}

void PageCrawler::readTree(QByteArray data, QByteArray, QString url, int error)
{
    qDebug().noquote() << url << d->ledger.outstanding();
    if (d->takeAnswer(d->menuRequester, url, error) && !data.isEmpty()) {
        d->readMenu(data);
        d->save(data, url, error);
    }
    d->afterAnswer();
}

void PageCrawler::saveParamPage(QByteArray data, QByteArray, QString url, int error)
{
    qDebug().noquote() << url << d->ledger.outstanding();
    if (d->takeAnswer(d->pageRequester, url, error)) {
        if (data.isEmpty())
            qDebug() << "Nothing to save";
        d->save(data, url, error);
    }
    d->afterAnswer();
}
