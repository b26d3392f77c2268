#include "Capture/CaptureRules.h"
#include "Capture/CaptureManifest.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

const QLatin1String parameterPagePrefix("/cgi/parameterex?cmd=read&pmenu=");

enum Holding { NoAnswer, Answers, Unknown };

// What an ended crawl's manifest says the directory holds; a list still in
// progress, of a crawl that may have been killed, says nothing.
Holding manifestHolding(const QString &path)
{
    CaptureManifest manifest;
    QString error;
    if (!CaptureManifest::read(path, &manifest, &error))
        return Answers;
    if (manifest.inProgress)
        return Unknown;
    const bool answers = std::any_of(manifest.files.cbegin(), manifest.files.cend(),
                                     [](const CaptureManifest::File &file) { return file.status > 0; });
    return answers ? Answers : NoAnswer;
}

} // namespace

QVector<CaptureRules::Document> CaptureRules::documents()
{
    return {Menu, ConfigurationNodes, FunctionList, IoCards, Events, LanguageBinary, FunctionBlockNames};
}

QString CaptureRules::documentUrl(Document document)
{
    switch (document) {
    case Menu:
        return QStringLiteral("/cgi/menu");
    case ConfigurationNodes:
        return QStringLiteral("/cgi/confnodes");
    case FunctionList:
        return QStringLiteral("/cgi/funclist");
    case IoCards:
        return QStringLiteral("/cgi/io");
    case Events:
        return QStringLiteral("/cgi/eventex?cmd=all");
    case LanguageBinary:
        return QStringLiteral("/en-US-IEC.bin");
    case FunctionBlockNames:
        return QStringLiteral("/cgi/fbnames");
    }
    return QString();
}

QString CaptureRules::allPagesFile()
{
    return QStringLiteral("config/parameterex_pmenu_all.xml");
}

QString CaptureRules::pageFileName(const QString &url)
{
    QString name = QLatin1Char('.') + url;
    for (const QChar c : {QLatin1Char('?'), QLatin1Char('&'), QLatin1Char('=')})
        name.replace(c, QLatin1Char('_'));
    return name;
}

QString CaptureRules::relativeFile(const QString &url, QString *refusal)
{
    const QString name = pageFileName(url).mid(2);
    const QString why
        = url.startsWith(QLatin1Char('/')) ? nameRefusal(name) : QStringLiteral("URL without a leading \"/\"");
    if (refusal)
        *refusal = why;
    return why.isEmpty() ? name : QString();
}

// ".." anywhere, not only as a segment: the page numbers come from the
// device, and no real one holds it. A backslash is a separator where a
// capture may be copied to, and a control character cuts a name short in
// the system's calls or breaks the line of a log or a report.
QString CaptureRules::nameRefusal(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("empty name");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("control character in the name");
        if (c == QLatin1Char('\\'))
            return QStringLiteral("backslash in the name");
    }
    if (name.contains(QLatin1String("..")))
        return QStringLiteral("\"..\" in the name");
    // Qt also takes a leading ":" for a resource path.
    if (QDir::isAbsolutePath(name))
        return QStringLiteral("absolute name");
    const QStringList segments = name.split(QLatin1Char('/'));
    if (segments.contains(QString()))
        return QStringLiteral("empty segment in the name");
    if (segments.contains(QStringLiteral(".")))
        return QStringLiteral("\".\" segment in the name");
    return QString();
}

namespace {

enum Parts { Plain, Missing, Linked };

// Whether a part of the name below the root is a symbolic link; missing
// when a part before any link is missing.
Parts partsOf(const QString &below, const QString &name)
{
    for (int end = name.indexOf(QLatin1Char('/'));; end = name.indexOf(QLatin1Char('/'), end + 1)) {
        const QFileInfo part(below + name.left(end));
        if (part.isSymLink())
            return Linked;
        if (!part.exists())
            return Missing;
        if (end < 0)
            return Plain;
    }
}

} // namespace

// Below a canonical root, a safe name without links is canonical already.
// Only a link is resolved, which looks at every part of the root again: a
// report reads tens of thousands of files, and captures rarely hold links.
QString CaptureRules::resolvedFile(const QString &root, const QString &name, QString *refusal)
{
    *refusal = nameRefusal(name);
    if (!refusal->isEmpty())
        return QString();
    const QString below = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    switch (partsOf(below, name)) {
    case Plain:
        return below + name;
    case Missing:
        return QString();
    case Linked:
        break;
    }
    const QString path = QFileInfo(below + name).canonicalFilePath();
    if (!path.isEmpty() && !path.startsWith(below)) {
        *refusal = QStringLiteral("a link leads out of the capture");
        return QString();
    }
    return path;
}

QString CaptureRules::parameterPageUrl(const QString &page)
{
    for (const QLatin1String prefix :
         {QLatin1String("content_parameter.html?pmenu="), QLatin1String("content_clear.html?pmenu=")}) {
        if (page.startsWith(prefix))
            return parameterPagePrefix + page.mid(prefix.size());
    }
    return QString();
}

QString CaptureRules::logFile()
{
    return QStringLiteral("pagecrawler.log");
}

bool CaptureRules::isCrawlRecord(const QString &relative)
{
    return relative == CaptureManifest::fileName() || relative == logFile();
}

bool CaptureRules::isCaptureFile(const QString &relative)
{
    if (relative == allPagesFile())
        return true;
    for (const Document document : documents()) {
        if (relative == relativeFile(documentUrl(document)))
            return true;
    }
    return relative.startsWith(pageFileName(parameterPagePrefix).mid(2));
}

QString CaptureRules::captureFileIn(const QString &root)
{
    const QDir directory(root);
    const QString manifest = CaptureManifest::fileName();
    if (QFileInfo(directory.filePath(manifest)).isFile()) {
        switch (manifestHolding(directory.filePath(manifest))) {
        case Answers:
            return manifest;
        case NoAnswer:
            return QString();
        case Unknown:
            break;
        }
    }
    QStringList names{allPagesFile()};
    for (const Document document : documents())
        names.append(relativeFile(documentUrl(document)));
    for (const QString &name : qAsConst(names)) {
        if (QFileInfo(directory.filePath(name)).isFile())
            return name;
    }
    // "cgi/parameterex_cmd_read_pmenu_", split where the page numbers begin.
    const QFileInfo pages(pageFileName(parameterPagePrefix).mid(2));
    const QStringList found
        = QDir(directory.filePath(pages.path())).entryList({pages.fileName() + QLatin1Char('*')}, QDir::Files);
    return found.isEmpty() ? QString() : pages.path() + QLatin1Char('/') + found.first();
}
