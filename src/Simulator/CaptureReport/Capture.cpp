#include "Simulator/CaptureReport/Capture.h"

#include "Capture/CaptureRules.h"
#include "Models/MenuSaxHandler.h"
#include "Models/SaxParse.h"
#include "Models/SettingsModel.h"
#include "Models/TranslationModel.h"
#include "Models/XmlNesting.h"
#include "Simulator/CaptureReport/LabelResolver.h"
#include "Simulator/CaptureReport/ManifestCheck.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// The status of a good device reply; the model's readers only log it.
const int ReplyOk = 200;
// The largest answer pagecrawler takes by default: no capture holds a larger file.
const qint64 MaxFileSize = qint64(256) << 20;

const struct
{
    CaptureRules::Document document;
    const char *title;
} lists[Capture::ListCount] = {
    {CaptureRules::ConfigurationNodes, "Configuration nodes"},
    {CaptureRules::FunctionList, "Function list"},
    {CaptureRules::IoCards, "IO cards"},
    {CaptureRules::Events, "Events"},
    {CaptureRules::FunctionBlockNames, "Function-block names"},
};

// The file the crawler saved the answer to a URL in, relative to the
// capture. An unsafe name is kept, for the report to show it refused.
QString capturedFile(const QString &url)
{
    const QString file = CaptureRules::relativeFile(url);
    return file.isEmpty() ? CaptureRules::pageFileName(url).mid(2) : file;
}

QString documentFile(CaptureRules::Document document)
{
    return capturedFile(CaptureRules::documentUrl(document));
}

} // namespace

class Capture::Private
{
public:
    explicit Private(const QString &directory)
        : directory(directory)
        , settings(QString())
        , translation(&settings)
        , labels(&translation, translation.notFound())
    {
    }

    // Returns false in every case, so a caller can store the message and leave in one statement.
    bool fail(const QString &message);
    bool readMenu();
    QByteArray readFile(const QString &file, CaptureDocument *failure) const;
    void readLanguageBinary();
    void readFbNames();
    void listItems();

    QString directory;
    // No file is read that a link puts outside it.
    QString canonicalDirectory;
    QString error;
    QStringList problems;
    MenuNode root;
    QSet<MenuNode *> nodes;
    QVector<const MenuNode *> items;
    // No settings directory: the model keeps its values in memory and
    // touches no file.
    SettingsModel settings;
    TranslationModel translation;
    LabelResolver labels;
    ManifestCheck manifest;
};

bool Capture::Private::fail(const QString &message)
{
    error = message;
    qDebug().noquote() << "Capture not read:" << directory << message;
    return false;
}

// The bytes of a file of the capture; a file that cannot be read gives
// its status and problem to failure. A report must not show what lies
// outside the capture: an unsafe name, or a link that leads out, is missing.
QByteArray Capture::Private::readFile(const QString &file, CaptureDocument *failure) const
{
    QString refusal;
    const QString path = CaptureRules::resolvedFile(canonicalDirectory, file, &refusal);
    if (!refusal.isEmpty()) {
        failure->problem = QStringLiteral("missing: not read, ") + refusal;
        qDebug().noquote() << "Not read:" << file << refusal;
        return QByteArray();
    }
    // A file the crawl did not write, or an error page, is no document.
    const QString exclusion = path.isEmpty() ? QString() : manifest.exclusion(file);
    if (!exclusion.isEmpty()) {
        failure->problem = exclusion;
        qDebug().noquote() << "Not read:" << file << exclusion;
        return QByteArray();
    }
    const QFileInfo info(path);
    failure->status = CaptureDocument::Unreadable;
    if (path.isEmpty()) {
        failure->status = CaptureDocument::Missing;
        failure->problem = QStringLiteral("missing");
    } else if (!info.isFile()) {
        // A pipe or a device could block the report or never end.
        failure->problem = QStringLiteral("unreadable: not a regular file");
    } else if (info.size() > MaxFileSize) {
        failure->problem = QStringLiteral("unreadable: larger than %1 bytes").arg(MaxFileSize);
    }
    if (!failure->problem.isEmpty())
        return QByteArray();
    QFile input(path);
    const QByteArray data = input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
    if (input.error() != QFileDevice::NoError)
        failure->problem = QStringLiteral("unreadable: ") + input.errorString();
    return data;
}

bool Capture::Private::readMenu()
{
    const QString file = documentFile(CaptureRules::Menu);
    CaptureDocument failure;
    const QByteArray data = readFile(file, &failure);
    if (!failure.problem.isEmpty())
        return fail(QStringLiteral("no menu: %1 %2").arg(file, failure.problem));
    if (XmlNesting::depth(data, SaxParse::MaxDepth) > SaxParse::MaxDepth)
        return fail(QStringLiteral("no menu: %1 is nested deeper than %2 levels").arg(file).arg(SaxParse::MaxDepth));
    const bool parsed = MenuSaxHandler::parse(data, &root, &nodes);
    if (nodes.isEmpty() && root.name.isEmpty() && root.url.isEmpty())
        return fail(QStringLiteral("no menu: %1 holds no menu item").arg(file));
    if (!parsed)
        problems.append(QStringLiteral("%1: damaged; the items before the damage are shown").arg(file));
    return true;
}

void Capture::Private::readLanguageBinary()
{
    const QString file = documentFile(CaptureRules::LanguageBinary);
    CaptureDocument failure;
    const QByteArray data = readFile(file, &failure);
    if (failure.problem.isEmpty()) {
        translation.languageBinary(data, QByteArray(), QString(), ReplyOk);
        if (!translation.isBinaryLoaded())
            failure.problem = QStringLiteral("damaged");
    }
    if (!failure.problem.isEmpty())
        problems.append(
            QStringLiteral("%1: %2; texts it lacks show as \"%3\"").arg(file, failure.problem, translation.notFound()));
}

// The document is also one of the lists, where its problems are shown; its
// names are used as far as they could be read.
void Capture::Private::readFbNames()
{
    CaptureDocument failure;
    // A file that cannot be read is passed on as an empty array, and its failure is dropped here.
    translation.parseFbNames(readFile(listFile(FunctionBlockNames), &failure), QByteArray(), QString(), ReplyOk);
}

void Capture::Private::listItems()
{
    // An explicit stack gives menu order without recursion, root first. Children are pushed last
    // to first, so the first is taken next: a root with A (holding A1) and B gives root, A, A1, B.
    QVector<const MenuNode *> stack{&root};
    while (!stack.isEmpty()) {
        const MenuNode *node = stack.takeLast();
        items.append(node);
        for (auto child = node->children.crbegin(); child != node->children.crend(); ++child)
            stack.append(*child);
    }
}

Capture::Capture(const QString &directory)
    : d(new Private(directory))
{
}

// Defaulted here because Private is complete only in this source file, and an owning pointer needs
// the full type to destroy it.
Capture::~Capture() = default;

bool Capture::open()
{
    const QFileInfo info(d->directory);
    if (!info.exists())
        return d->fail(QStringLiteral("no such directory"));
    if (!info.isDir())
        return d->fail(QStringLiteral("not a directory"));
    if (!info.isReadable() || !info.isExecutable())
        return d->fail(QStringLiteral("permission denied"));
    d->canonicalDirectory = info.canonicalFilePath();
    d->manifest.check(d->canonicalDirectory);
    if (!d->readMenu())
        return false;
    d->readLanguageBinary();
    d->readFbNames();
    d->listItems();
    return true;
}

QString Capture::errorString() const
{
    return d->error;
}

const ManifestCheck &Capture::manifestCheck() const
{
    return d->manifest;
}

QStringList Capture::fbNamings() const
{
    return d->translation.fbNamings();
}

void Capture::setFbNaming(const QString &naming)
{
    // Goes to the model that labels was built on, so no second setting is needed there.
    d->translation.setFbNaming(naming);
}

void Capture::setUserDefinedNames(bool userDefined)
{
    d->translation.setUserDefinedName(userDefined);
}

QString Capture::directory() const
{
    return d->directory;
}

const MenuNode *Capture::menu() const
{
    // Never null, but it points into this object and must not be used after the Capture is gone.
    return &d->root;
}

const QVector<const MenuNode *> &Capture::items() const
{
    return d->items;
}

QStringList Capture::problems() const
{
    return d->problems;
}

const LabelResolver &Capture::labels() const
{
    return d->labels;
}

QString Capture::pageFile(const MenuNode *item)
{
    // An item without a parameter page gives an empty URL, which is handed on as an empty file
    // name and not turned into one.
    const QString url = CaptureRules::parameterPageUrl(item->url);
    return url.isEmpty() ? QString() : capturedFile(url);
}

QString Capture::listFile(List list)
{
    return documentFile(lists[list].document);
}

QString Capture::listTitle(List list)
{
    return QLatin1String(lists[list].title);
}

CaptureDocument Capture::document(const QString &file) const
{
    CaptureDocument failure;
    const QByteArray data = d->readFile(file, &failure);
    // Callers get either the parsed document or one that carries only the status and problem of
    // the read. Nothing is kept, so a second call reads the file again.
    return failure.problem.isEmpty() ? CaptureDocument::parse(data) : failure;
}
