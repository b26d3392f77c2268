#include "Simulator/PageCrawler.h"

#include "Capture/CaptureRules.h"
#include "DataAccess/DataRequester.h"
#include "DataAccess/ServerConnection.h"
#include "Models/MenuSaxHandler.h"
#include "Models/XmlNesting.h"
#include "Simulator/CrawlLedger.h"
#include "Simulator/SerialWorker.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

const QString allPagesFileName = QStringLiteral("./") + CaptureRules::allPagesFile();
const QByteArray xmlDeclaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// Real menus are about a dozen item levels deep. The XML reader recurses per
// element level and overflows the stack at about 20000: elements around and
// between the items may add levels, but not as many.
const int maxMenuDepth = 1000;
const int maxElementDepth = 4000;

// Text answers go out through a buffer of this size: a large one is neither
// copied whole nor written tag by tag.
const int writeBufferSize = 1 << 20;

// Why a menu is not read at all; empty when it is read.
QString depthRefusal(const QByteArray &menu)
{
    if (XmlNesting::depth(menu, maxMenuDepth, QStringLiteral("item")) > maxMenuDepth)
        return QStringLiteral("menu nested deeper than %1 levels").arg(maxMenuDepth);
    if (XmlNesting::depth(menu, maxElementDepth) > maxElementDepth)
        return QStringLiteral("menu nested deeper than %1 elements").arg(maxElementDepth);
    return QString();
}

bool writeAll(QIODevice *device, const QByteArray &bytes)
{
    return device->write(bytes) == bytes.size();
}

// Writes the buffer without the occurrences of removed, except for a tail
// that may be the start of one, which stays for the next call.
bool drain(QIODevice *device, QByteArray *buffer, const QByteArray &removed, bool last)
{
    int from = 0;
    for (int at = removed.isEmpty() ? -1 : buffer->indexOf(removed); at >= 0; at = buffer->indexOf(removed, from)) {
        if (device->write(buffer->constData() + from, at - from) != at - from)
            return false;
        from = at + removed.size();
    }
    const int kept = last || removed.isEmpty() ? 0 : std::min(removed.size() - 1, buffer->size() - from);
    const int end = buffer->size() - kept;
    if (device->write(buffer->constData() + from, end - from) != end - from)
        return false;
    buffer->remove(0, end);
    return true;
}

bool put(QIODevice *device, QByteArray *buffer, const char *bytes, int size, const QByteArray &removed)
{
    while (size > 0) {
        const int piece = std::min(size, writeBufferSize - buffer->size());
        buffer->append(bytes, piece);
        bytes += piece;
        size -= piece;
        if (buffer->size() == writeBufferSize && !drain(device, buffer, removed, false))
            return false;
    }
    return true;
}

// Just past the next ">" that a "<" follows, or end: found with memchr,
// the answers being mostly text between a few tags.
const char *afterTagBeforeTag(const char *from, const char *end)
{
    while (const void *found = std::memchr(from, '>', size_t(end - from))) {
        const char *const close = static_cast<const char *>(found);
        if (close + 1 < end && close[1] == '<')
            return close + 1;
        from = close + 1;
    }
    return end;
}

// Writes a text answer as it is saved: each tag on a line of its own, every
// "><" as ">\n<", and every occurrence of removed in that text left out.
bool writeTagLines(QIODevice *device, const QByteArray &data, const QByteArray &removed)
{
    QByteArray buffer;
    buffer.reserve(std::min(data.size(), writeBufferSize));
    const char *from = data.constData();
    const char *const end = from + data.size();
    while (from < end) {
        const char *const tag = afterTagBeforeTag(from, end);
        if (!put(device, &buffer, from, int(tag - from), removed)
            || (tag < end && !put(device, &buffer, "\n", 1, removed)))
            return false;
        from = tag;
    }
    return drain(device, &buffer, removed, true);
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

    void save(const QByteArray &data, const QString &url);
    void handToWriter(const std::function<void()> &job, qint64 bytes);
    void fileFailed(int exitCode, const QString &failure);
    void takeFileOutcome();

    void makeDirectoryFor(const QString &fileName);
    bool openAllPages();
    bool appendPage(const QByteArray &data, bool binary, const QString &url);
    void closeAllPages();
    bool allPagesNotWritten(const QString &what);
    void saveToFile(const QByteArray &data, const QString &url);
    bool writePageFile(QFile *file, const QByteArray &data, bool binary);

    void fail(int exitCode, const QString &failure);
    void raise(int exitCode);
    void countMissing();
    void progressMade();
    void finish();
    void reportProgress();

    PageCrawler *const q;
    DataRequester *menuRequester = nullptr;
    DataRequester *pageRequester = nullptr;
    MenuNode *root;
    CrawlLedger ledger;

    QSet<QString> madeDirectories;
    // Open for the whole crawl, written through after each entry.
    QFile allPages;

    bool started = false;
    bool connected = false;
    bool finished = false;
    int code = AllAnswersSaved;

    QTimer progressTimer;
    QElapsedTimer clock;

    // What saving found. The files are written on the writer's thread, which
    // alone touches this, the all-pages file and the made directories while
    // it has jobs; the outcome joins the ledger once the writer is idle.
    struct FileOutcome
    {
        int saved = 0;
        int pages = 0;
        int code = AllAnswersSaved;
        // Failures in the ledger when the running job was handed over.
        int position = 0;
        QVector<QPair<int, QString>> failures;
    };
    FileOutcome files;
    // Last, so that it is gone, its jobs done, before what they use.
    SerialWorker writer;
};

PageCrawler::Private::Private(PageCrawler *q)
    : q(q)
    , root(new MenuNode)
    , allPages(allPagesFileName)
{
    clock.start();
    progressTimer.setSingleShot(true);
    progressTimer.setTimerType(Qt::PreciseTimer);
    progressTimer.setInterval(DefaultTimeoutSeconds * 1000);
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
// does: they are written on a thread of their own meanwhile.
void PageCrawler::Private::save(const QByteArray &data, const QString &url)
{
    ledger.addBytes(data.size());
    handToWriter([this, data, url] { saveToFile(data, url); }, data.size());
}

void PageCrawler::Private::handToWriter(const std::function<void()> &job, qint64 bytes)
{
    const int position = ledger.failureCount();
    writer.post(
        [this, position, job] {
            files.position = position;
            job();
        },
        bytes);
}

void PageCrawler::Private::fileFailed(int exitCode, const QString &failure)
{
    files.failures.append(qMakePair(files.position, failure));
    files.code = lowestCode(files.code, exitCode);
}

void PageCrawler::Private::takeFileOutcome()
{
    writer.waitForDone();
    ledger.countSaved(files.saved);
    ledger.countPage(files.pages);
    ledger.insertFailures(files.failures);
    raise(files.code);
    files = FileOutcome();
}

// Thousands of pages go into a few directories: each is made once.
void PageCrawler::Private::makeDirectoryFor(const QString &fileName)
{
    const QString directory = QFileInfo(fileName).path();
    if (!madeDirectories.contains(directory) && QDir().mkpath(directory))
        madeDirectories.insert(directory);
}

bool PageCrawler::Private::openAllPages()
{
    makeDirectoryFor(allPagesFileName);
    return allPages.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text)
        && writeAll(&allPages, xmlDeclaration + "\n<MainData>\n") && allPages.flush();
}

// Flushed, so that a crawl that is killed leaves every entry appended so far.
bool PageCrawler::Private::appendPage(const QByteArray &data, bool binary, const QString &url)
{
    const bool written = (binary ? writeAll(&allPages, data) : writeTagLines(&allPages, data, xmlDeclaration + '\n'))
        && writeAll(&allPages, "\n") && allPages.flush();
    return written || allPagesNotWritten(url);
}

void PageCrawler::Private::closeAllPages()
{
    if (!writeAll(&allPages, "</MainData>\n") || !allPages.flush())
        allPagesNotWritten(QStringLiteral("the closing </MainData>"));
    allPages.close();
}

bool PageCrawler::Private::allPagesNotWritten(const QString &what)
{
    qWarning().noquote() << "Failed to write" << allPagesFileName << allPages.errorString();
    fileFailed(FilesNotWritten, QStringLiteral("not written to %1: %2").arg(allPagesFileName, what));
    return false;
}

void PageCrawler::Private::saveToFile(const QByteArray &data, const QString &url)
{
    const QString fileName = CaptureRules::pageFileName(url);
    const bool binary = url.endsWith(QLatin1String(".bin"));

    QString refusal;
    if (CaptureRules::relativeFile(url, &refusal).isEmpty()) {
        qWarning().noquote() << "Not inside the working directory, not written:" << fileName << refusal;
        fileFailed(FilesNotWritten,
                   QStringLiteral("not written, outside the working directory: %1 (%2)").arg(fileName, refusal));
    } else {
        makeDirectoryFor(fileName);
        QFile file(fileName);
        const QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Truncate;
        if (!file.open(binary ? mode : mode | QIODevice::Text)) {
            qWarning().noquote() << "Failed to open" << fileName;
            fileFailed(FilesNotWritten, QStringLiteral("not written: %1").arg(fileName));
            return;
        }
        if (!writePageFile(&file, data, binary))
            return;
    }
    if (fileName.contains(QLatin1String("parameterex_cmd_read_pmenu")) && appendPage(data, binary, url))
        ++files.pages;
}

bool PageCrawler::Private::writePageFile(QFile *file, const QByteArray &data, bool binary)
{
    if ((binary ? writeAll(file, data) : writeTagLines(file, data, QByteArray())) && file->flush()) {
        ++files.saved;
        return true;
    }
    qWarning().noquote() << "Failed to write" << file->fileName() << file->errorString();
    fileFailed(FilesNotWritten, QStringLiteral("not written: %1").arg(file->fileName()));
    return false;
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

void PageCrawler::Private::afterAnswer()
{
    sendWaiting();
    if (started && !finished && ledger.outstanding() == 0)
        finish();
}

void PageCrawler::Private::finish()
{
    finished = true;
    progressTimer.stop();
    handToWriter(
        [this] {
            if (allPages.isOpen())
                closeAllPages();
        },
        0);
    takeFileOutcome();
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

void PageCrawler::stop(ExitCode code, const QString &reason)
{
    if (d->finished)
        return;
    d->fail(code, reason);
    d->countMissing();
    d->finish();
}

bool PageCrawler::hasStarted() const
{
    return d->started;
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
        qDebug().noquote() << "Failed to open" << allPagesFileName;
        d->fail(AllPagesFileNotCreated, QStringLiteral("not created: %1").arg(allPagesFileName));
        d->finish();
        return;
    }
    // Counted before each goes out: an answer may come back within the call.
    for (const CaptureRules::Document document : CaptureRules::documents()) {
        DataRequester *requester = document == CaptureRules::Menu ? d->menuRequester : d->pageRequester;
        d->ledger.countSent();
        requester->requestURL(CaptureRules::documentUrl(document));
    }
    d->reportProgress();
}

void PageCrawler::readTree(QByteArray data, QByteArray, QString url, int error)
{
    qDebug().noquote() << url << d->ledger.outstanding();
    if (d->takeAnswer(d->menuRequester, url, error) && !data.isEmpty()) {
        d->readMenu(data);
        d->save(data, url);
    }
    d->afterAnswer();
}

void PageCrawler::saveParamPage(QByteArray data, QByteArray, QString url, int error)
{
    qDebug().noquote() << url << d->ledger.outstanding();
    if (d->takeAnswer(d->pageRequester, url, error)) {
        if (data.isEmpty())
            qDebug() << "Nothing to save";
        d->save(data, url);
    }
    d->afterAnswer();
}
