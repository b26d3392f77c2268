#include "Simulator/PageCrawler.h"

#include "Capture/CaptureRules.h"
#include "DataAccess/DataRequester.h"
#include "DataAccess/ServerConnection.h"
#include "Models/MenuSaxHandler.h"
#include "Models/XmlNesting.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

const QString allPagesFileName = QStringLiteral("./config/parameterex_pmenu_all.xml");
const QByteArray xmlDeclaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// Real menus are about a dozen levels deep; the XML reader recurses per
// level and overflows the stack at about 20000. A few levels are left for
// the elements that enclose the items.
const int maxMenuDepth = 1000;
const int enclosingLevels = 8;
const int maxAttempts = 3;
// Requests handed to the connection at a time: what it pipelines. The rest
// wait here, so a request lost with the connection goes out first on the next.
const int pipelineDepth = 5;
const int defaultTimeoutSeconds = 120;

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

// The progress line on a terminal: log records are written above it.
QByteArray progressText;
QtMessageHandler chainedHandler = nullptr;

void clearProgressLine()
{
    if (!progressText.isEmpty())
        std::fputs("\r\033[K", stderr);
}

void drawProgressLine()
{
    if (!progressText.isEmpty())
        std::fprintf(stderr, "\r%s\033[K", progressText.constData());
    std::fflush(stderr);
}

void keepProgressLineBelow(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    clearProgressLine();
    chainedHandler(type, context, message);
    drawProgressLine();
}

} // namespace

class PageCrawler::Private
{
public:
    explicit Private(PageCrawler *q);
    ~Private();

    bool takeAnswer(DataRequester *requester, const QString &url, int error);
    bool resend(DataRequester *requester, const QString &url);
    void countRequest();
    void countSent();
    void sendWaiting();
    void afterAnswer();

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
    void print(const QString &line);
    void showProgress();

    PageCrawler *const q;
    DataRequester *menuRequester = nullptr;
    DataRequester *pageRequester = nullptr;
    MenuNode *root;
    int pendingReplies = 0;

    bool started = false;
    bool allPagesCreated = false;
    bool finished = false;
    int code = AllAnswersSaved;
    QSet<QString> requestedPages;
    QHash<QString, int> resends;
    struct Waiting
    {
        DataRequester *requester;
        QString url;
        QString page; // the menu entry, for a first attempt at a page
    };
    QList<Waiting> lost;
    QList<Waiting> waiting;
    int atConnection = 0;

    QStringList failures;
    int issued = 0;
    int answered = 0;
    int saved = 0;
    int pages = 0;
    qint64 bytes = 0;
    int retries = 0;

    QTimer progressTimer;
    QString lastSocketError;
    QElapsedTimer clock;
    const bool onTerminal;
};

PageCrawler::Private::Private(PageCrawler *q)
    : q(q)
    , root(new MenuNode)
    , onTerminal(isatty(STDERR_FILENO))
{
    if (onTerminal)
        chainedHandler = qInstallMessageHandler(keepProgressLineBelow);
    clock.start();
    progressTimer.setSingleShot(true);
    progressTimer.setTimerType(Qt::PreciseTimer);
    progressTimer.setInterval(defaultTimeoutSeconds * 1000);
}

PageCrawler::Private::~Private()
{
    if (onTerminal) {
        qInstallMessageHandler(chainedHandler);
        progressText.clear();
    }
    delete root;
}

// Decides what an answer is worth: false when nothing is to be saved.
bool PageCrawler::Private::takeAnswer(DataRequester *requester, const QString &url, int error)
{
    if (finished)
        return false;
    --atConnection;
    if (error == ServerConnection::ErrorLostResponse && resend(requester, url))
        return false;

    --pendingReplies;
    ++answered;
    showProgress();
    switch (error) {
    case ServerConnection::ALL_OK:
        return true;
    case ServerConnection::ErrorLostResponse:
        qWarning().noquote() << "No answer after" << maxAttempts << "attempts:" << url;
        failures << QStringLiteral("not received after %1 attempts: %2").arg(maxAttempts).arg(url);
        raise(AnswersMissing);
        return false;
    case ServerConnection::ErrorAlreadyQueued:
        qDebug().noquote() << "Refused as already queued, nothing saved:" << url;
        return false;
    default:
        failures << QStringLiteral("answered with status %1: %2").arg(error).arg(url);
        raise(ErrorStatus);
        return true;
    }
}

bool PageCrawler::Private::resend(DataRequester *requester, const QString &url)
{
    int &count = resends[url];
    if (count + 1 >= maxAttempts)
        return false;
    ++count;
    ++retries;
    qDebug().noquote() << "Lost, sending again:" << url;
    lost.append(Waiting{requester, url, QString()});
    return true;
}

void PageCrawler::Private::countRequest()
{
    ++pendingReplies;
    ++issued;
}

void PageCrawler::Private::countSent()
{
    countRequest();
    ++atConnection;
}

// Lost requests first, in the order they were sent; only while the
// connection is usable, so they are written on a live connection.
void PageCrawler::Private::sendWaiting()
{
    while (atConnection < pipelineDepth && (!lost.isEmpty() || !waiting.isEmpty())
           && ServerConnection::instance()->isConnected()) {
        const Waiting request = lost.isEmpty() ? waiting.takeFirst() : lost.takeFirst();
        ++atConnection;
        if (request.page.isEmpty()) {
            request.requester->requestURL(request.url);
        } else if (!request.requester->requestParameterPage(request.page)) {
            --atConnection;
            --pendingReplies;
        }
    }
}

void PageCrawler::Private::readMenu(const QByteArray &data)
{
    delete root;
    root = new MenuNode;
    const int limit = maxMenuDepth + enclosingLevels;
    if (XmlNesting::depth(data, limit) > limit) {
        qDebug() << "Parsing file failed" << "menu nested deeper than" << maxMenuDepth << "levels";
        failures << QStringLiteral("menu nested deeper than %1 levels, no page requested").arg(maxMenuDepth);
        raise(MenuNotParsed);
        return;
    }
    QSet<MenuNode *> nodes;
    if (!MenuSaxHandler::parse(data, root, &nodes)) {
        qDebug().noquote() << "Parsing file failed" << data;
        failures << QStringLiteral("menu did not parse; the pages of the part read were requested");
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
    if (url.isEmpty()) {
        // Refused, with the requester's own record.
        if (pageRequester->requestParameterPage(node->url))
            countSent();
        return;
    }
    if (requestedPages.contains(url)) {
        qDebug().noquote() << "Page requested already:" << node->url;
        return;
    }
    requestedPages.insert(url);
    countRequest();
    waiting.append(Waiting{pageRequester, url, node->url});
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
    failures << QStringLiteral("not written to %1: %2").arg(allPagesFileName, what);
    raise(FilesNotWritten);
    return false;
}

void PageCrawler::Private::saveToFile(const QByteArray &data, const QString &url)
{
    bytes += data.size();
    const QString fileName = CaptureRules::pageFileName(url);
    const bool binary = url.endsWith(QLatin1String(".bin"));
    QByteArray copy = data;
    if (!binary)
        copy.replace("><", ">\n<");

    if (!isInsideWorkingDirectory(fileName)) {
        qWarning().noquote() << "Not inside the working directory, not written:" << fileName;
        failures << QStringLiteral("not written, outside the working directory: %1").arg(fileName);
        raise(FilesNotWritten);
    } else if (!writePageFile(fileName, copy, binary)) {
        return;
    }

    if (!binary)
        copy.replace(xmlDeclaration + '\n', QByteArray());
    if (fileName.contains(QLatin1String("parameterex_cmd_read_pmenu")) && appendToAllPages(copy + '\n', url))
        ++pages;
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
        ++saved;
        return true;
    }
    failures << QStringLiteral("not written: %1").arg(fileName);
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
    const QString error = lastSocketError.isEmpty() ? QStringLiteral("none") : lastSocketError;
    failures << QStringLiteral("no progress for %1 s with %2 (last socket error: %3), giving up")
                    .arg(progressTimer.interval() / 1000)
                    .arg(ServerConnection::instance()->host(), error);
    if (pendingReplies > 0)
        failures << QStringLiteral("%1 answers never arrived").arg(pendingReplies);
    raise(AnswersMissing);
    finish();
}

void PageCrawler::Private::afterAnswer()
{
    sendWaiting();
    if (started && !finished && pendingReplies == 0)
        finish();
}

void PageCrawler::Private::finish()
{
    finished = true;
    progressTimer.stop();
    showProgress();
    if (allPagesCreated)
        appendToAllPages("</MainData>\n", QStringLiteral("the closing </MainData>"));
    for (const QString &failure : qAsConst(failures))
        print(QStringLiteral("pagecrawler: ") + failure);
    print(QStringLiteral("pagecrawler: %1 answers saved, %2 pages, %3 bytes, %4 retries, %5 failures, %6 s")
              .arg(saved)
              .arg(pages)
              .arg(bytes)
              .arg(retries)
              .arg(failures.size())
              .arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    emit q->done();
}

void PageCrawler::Private::print(const QString &line)
{
    clearProgressLine();
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    drawProgressLine();
}

void PageCrawler::Private::showProgress()
{
    if (!onTerminal)
        return;
    clearProgressLine();
    progressText = finished ? QByteArray()
                            : QStringLiteral("%1/%2 answers").arg(answered).arg(issued).toLocal8Bit();
    drawProgressLine();
}

PageCrawler::PageCrawler(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    d->menuRequester = new DataRequester(this);
    connect(d->menuRequester, &DataRequester::replyData, this, &PageCrawler::readTree);
    d->pageRequester = new DataRequester(this);
    connect(d->pageRequester, &DataRequester::replyData, this, &PageCrawler::saveParamPage);

    ServerConnection *connection = ServerConnection::instance();
    connect(connection, &ServerConnection::connectionStateChanged, this, [this, connection] {
        if (connection->isConnected())
            d->progressMade();
    });
    if (auto *socket = connection->findChild<QSslSocket *>()) {
        connect(socket, &QIODevice::readyRead, this, [this] { d->progressMade(); });
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this, socket] { d->lastSocketError = socket->errorString(); });
    }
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
    d->countSent();
    d->menuRequester->requestMenu();
    d->countSent();
    d->pageRequester->requestConfigMenuNodes();
    d->countSent();
    d->pageRequester->requestFuncList();
    d->countSent();
    d->pageRequester->requestIOCards();
    d->countSent();
    d->pageRequester->requestPossibleEvents();
    d->countSent();
    d->pageRequester->requestLanguageBinary(QStringLiteral("en-US-IEC"));
    d->countSent();
    d->pageRequester->requestFbNames();
    d->showProgress();
}

void PageCrawler::readTree(QByteArray data, QByteArray, QString url, int error)
{
    qDebug().noquote() << url << d->pendingReplies;
    if (d->takeAnswer(d->menuRequester, url, error) && !data.isEmpty()) {
        d->readMenu(data);
        d->saveToFile(data, url);
    }
    d->afterAnswer();
}

void PageCrawler::saveParamPage(QByteArray data, QByteArray, QString url, int error)
{
    qDebug().noquote() << url << d->pendingReplies;
    if (d->takeAnswer(d->pageRequester, url, error)) {
        if (data.isEmpty())
            qDebug() << "Nothing to save";
        d->saveToFile(data, url);
    }
    d->afterAnswer();
}
