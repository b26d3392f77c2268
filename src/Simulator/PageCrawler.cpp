#include "Simulator/PageCrawler.h"

#include "Capture/CaptureRules.h"
#include "DataAccess/DataRequester.h"
#include "DataAccess/ServerConnection.h"
#include "Models/MenuSaxHandler.h"
#include "Models/XmlNesting.h"
#include "Simulator/CrawlLedger.h"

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
#include <functional>

namespace {

const QString allPagesFileName = QStringLiteral("./config/parameterex_pmenu_all.xml");
const QByteArray xmlDeclaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// Real menus are about a dozen levels deep; the XML reader recurses per
// level and overflows the stack at about 20000. A few levels are left for
// the elements that enclose the items.
const int maxMenuDepth = 1000;
const int enclosingLevels = 8;

// Compares whole path components: "/work2" is not inside "/work". A ".."
// segment is refused even when it resolves inside, where it could reach
// another output file.
bool isInsideWorkingDirectory(const QString &fileName)
{
    if (fileName.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return false;
    const QStringList base = QDir::cleanPath(QDir::currentPath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList path = QDir::cleanPath(QDir::current().absoluteFilePath(fileName))
                                 .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return path.size() > base.size() && std::equal(base.cbegin(), base.cend(), path.cbegin());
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

    bool createAllPagesFile();
    bool appendToAllPages(const QByteArray &text, const QString &what);
    void saveToFile(const QByteArray &data, const QString &url);
    bool writePageFile(const QString &fileName, const QByteArray &content, bool binary);

    void raise(int exitCode);
    void progressMade();
    void giveUp();
    void finish();
    void reportProgress();

    PageCrawler *const q;
    DataRequester *menuRequester = nullptr;
    DataRequester *pageRequester = nullptr;
    MenuNode *root;
    CrawlLedger ledger;

    bool started = false;
    bool allPagesCreated = false;
    bool connected = false;
    bool finished = false;
    int code = AllAnswersSaved;

    QTimer progressTimer;
    QElapsedTimer clock;
};

PageCrawler::Private::Private(PageCrawler *q)
    : q(q)
    , root(new MenuNode)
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
        ledger.addFailure(
            QStringLiteral("not received after %1 attempts: %2").arg(CrawlLedger::MaxAttempts).arg(url));
        raise(AnswersMissing);
        return false;
    case ServerConnection::ErrorAlreadyQueued:
        qDebug().noquote() << "Refused as already queued, nothing saved:" << url;
        return false;
    default:
        ledger.addFailure(QStringLiteral("answered with status %1: %2").arg(error).arg(url));
        raise(ErrorStatus);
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
    const int limit = maxMenuDepth + enclosingLevels;
    if (XmlNesting::depth(data, limit) > limit) {
        qDebug() << "Parsing file failed" << "menu nested deeper than" << maxMenuDepth << "levels";
        ledger.addFailure(QStringLiteral("menu nested deeper than %1 levels, no page requested").arg(maxMenuDepth));
        raise(MenuNotParsed);
        return;
    }
    QSet<MenuNode *> nodes;
    if (!MenuSaxHandler::parse(data, root, &nodes)) {
        qDebug().noquote() << "Parsing file failed" << data;
        ledger.addFailure(QStringLiteral("menu did not parse; the pages of the part read were requested"));
        raise(MenuNotParsed);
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
    const QString url = DataRequester::parameterPageUrl(node->url);
    if (url.isEmpty())
        pageRequester->requestParameterPage(node->url); // not sent: refused with the requester's record
    else if (!ledger.enqueue(pageRequester, url))
        qDebug().noquote() << "Page requested already:" << node->url;
}

bool PageCrawler::Private::createAllPagesFile()
{
    QDir().mkpath(QFileInfo(allPagesFileName).path());
    QFile file(allPagesFileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text)) {
        qDebug().noquote() << "Failed to open" << allPagesFileName;
        return false;
    }
    allPagesCreated = file.write(xmlDeclaration + "\n<MainData>\n") > 0;
    return allPagesCreated;
}

bool PageCrawler::Private::appendToAllPages(const QByteArray &text, const QString &what)
{
    QFile file(allPagesFileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        qWarning().noquote() << "Failed to open" << allPagesFileName;
    else if (file.write(text) != text.size())
        qWarning().noquote() << "Failed to write" << allPagesFileName << file.errorString();
    else
        return true;
    ledger.addFailure(QStringLiteral("not written to %1: %2").arg(allPagesFileName, what));
    raise(FilesNotWritten);
    return false;
}

void PageCrawler::Private::saveToFile(const QByteArray &data, const QString &url)
{
    ledger.addBytes(data.size());
    const QString fileName = CaptureRules::pageFileName(url);
    const bool binary = url.endsWith(QLatin1String(".bin"));
    QByteArray copy = data;
    if (!binary)
        copy.replace("><", ">\n<");

    if (!isInsideWorkingDirectory(fileName)) {
        qWarning().noquote() << "Not inside the working directory, not written:" << fileName;
        ledger.addFailure(QStringLiteral("not written, outside the working directory: %1").arg(fileName));
        raise(FilesNotWritten);
    } else if (!writePageFile(fileName, copy, binary)) {
        return;
    }

    if (!binary)
        copy.replace(xmlDeclaration + '\n', QByteArray());
    if (fileName.contains(QLatin1String("parameterex_cmd_read_pmenu")) && appendToAllPages(copy + '\n', url))
        ledger.countPage();
}

bool PageCrawler::Private::writePageFile(const QString &fileName, const QByteArray &content, bool binary)
{
    QDir().mkpath(QFileInfo(fileName).path());
    QFile file(fileName);
    const QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Truncate;
    if (!file.open(binary ? mode : mode | QIODevice::Text)) {
        qWarning().noquote() << "Failed to open" << fileName;
    } else if (file.write(content) != content.size()) {
        qWarning().noquote() << "Failed to write" << fileName << file.errorString();
    } else {
        ledger.countSaved();
        return true;
    }
    ledger.addFailure(QStringLiteral("not written: %1").arg(fileName));
    raise(FilesNotWritten);
    return false;
}

void PageCrawler::Private::raise(int exitCode)
{
    if (code == AllAnswersSaved || exitCode < code)
        code = exitCode;
}

void PageCrawler::Private::progressMade()
{
    if (!finished)
        progressTimer.start();
}

void PageCrawler::Private::giveUp()
{
    const ServerConnection *connection = ServerConnection::instance();
    const QString error = connection->lastSocketError();
    ledger.addFailure(QStringLiteral("no progress for %1 s with %2 (last socket error: %3), giving up")
                          .arg(progressTimer.interval() / 1000)
                          .arg(connection->host(), error.isEmpty() ? QStringLiteral("none") : error));
    if (ledger.outstanding() > 0)
        ledger.addFailure(QStringLiteral("%1 answers never arrived").arg(ledger.outstanding()));
    raise(AnswersMissing);
    finish();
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
    if (allPagesCreated)
        appendToAllPages("</MainData>\n", QStringLiteral("the closing </MainData>"));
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
    connect(&d->progressTimer, &QTimer::timeout, this, [this] { d->giveUp(); });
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

int PageCrawler::exitCode() const
{
    return d->code;
}

QStringList PageCrawler::summary() const
{
    return d->ledger.failures()
        << d->ledger.figures() + QStringLiteral(", %1 s").arg(d->clock.elapsed() / 1000.0, 0, 'f', 1);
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
    if (!d->createAllPagesFile()) {
        d->raise(AllPagesFileNotCreated);
        d->finish();
        return;
    }
    // Counted before each goes out: an answer may come back within the call.
    const std::function<void()> firstRequests[] = {
        [this] { d->menuRequester->requestMenu(); },
        [this] { d->pageRequester->requestConfigMenuNodes(); },
        [this] { d->pageRequester->requestFuncList(); },
        [this] { d->pageRequester->requestIOCards(); },
        [this] { d->pageRequester->requestPossibleEvents(); },
        [this] { d->pageRequester->requestLanguageBinary(QStringLiteral("en-US-IEC")); },
        [this] { d->pageRequester->requestFbNames(); },
    };
    for (const std::function<void()> &request : firstRequests) {
        d->ledger.countSent();
        request();
    }
    d->reportProgress();
}

void PageCrawler::readTree(QByteArray data, QByteArray, QString url, int error)
{
    qDebug().noquote() << url << d->ledger.outstanding();
    if (d->takeAnswer(d->menuRequester, url, error) && !data.isEmpty()) {
        d->readMenu(data);
        d->saveToFile(data, url);
    }
    d->afterAnswer();
}

void PageCrawler::saveParamPage(QByteArray data, QByteArray, QString url, int error)
{
    qDebug().noquote() << url << d->ledger.outstanding();
    if (d->takeAnswer(d->pageRequester, url, error)) {
        if (data.isEmpty())
            qDebug() << "Nothing to save";
        d->saveToFile(data, url);
    }
    d->afterAnswer();
}
