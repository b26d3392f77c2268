#include "Models/TranslationModel.h"

#include "DataAccess/DataRequester.h"
#include "Models/FbNamingSaxHandler.h"
#include "Models/LangClientSaxHandler.h"
#include "Models/LangListSaxHandler.h"
#include "Models/SaxParse.h"
#include "Models/SettingsModel.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPair>
#include <QRegExp>
#include <QTime>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

TranslationModel *currentModel = nullptr;

const QString stringNotFound = QStringLiteral("String Not Found");
const QString isoTimestampFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz");
const QByteArray missingDocument = QByteArrayLiteral("Cannot open document for:");
const QLatin1String extensionPrefix("ExtTransTableCnt=");

const QString dateStd = QStringLiteral("yyyy-MM-dd");
const QString dateStdShort = QStringLiteral("MM-dd");
const QString timeStdLong = QStringLiteral("hh:mm:ss.zzz");
const QString timeStd = QStringLiteral("hh:mm:ss");
const QString timeStdShort = QStringLiteral("hh:mm");

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

bool isBaseTranslatorContext(const char *context)
{
    return context
        && (qstrcmp(context, "QFontDatabase") == 0 || qstrcmp(context, "QQmlImportDatabase") == 0
            || qstrncmp(context, "QQuick", 6) == 0);
}

// A key of one text id, "H:" and plain ASCII digits, read straight from the
// bytes: what nearly every key of a menu is. Anything else goes the long way.
bool readPlainTextId(const char *source, quint32 *id)
{
    if (!source || source[0] != 'H' || source[1] != ':' || !source[2])
        return false;
    quint64 value = 0;
    for (const char *c = source + 2; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + quint64(*c - '0');
        if (value > std::numeric_limits<quint32>::max())
            value = quint64(std::numeric_limits<quint32>::max()) + 1;
    }
    // Beyond 32 bits the number does not parse, which reads as id 0.
    *id = value > std::numeric_limits<quint32>::max() ? 0 : quint32(value);
    return true;
}

bool isIsoTimestampShape(const QString &text)
{
    return text.size() == 23 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')
        && text.at(10) == QLatin1Char('T') && text.at(13) == QLatin1Char(':') && text.at(16) == QLatin1Char(':')
        && text.at(19) == QLatin1Char('.');
}

// Removes the milliseconds (and, with seconds, the seconds) from a pattern,
// with the separator in front of them.
QString withoutField(QString format, QChar field)
{
    return format.remove(QLatin1Char('.') + field).remove(QLatin1Char(':') + field).remove(field);
}

// The time of str, trying the pattern without milliseconds, then without seconds.
QTime timeFromText(const QString &format, const QString &str)
{
    QString pattern = format;
    QTime time = QTime::fromString(str, pattern);
    if (!time.isValid()) {
        pattern = withoutField(pattern, QLatin1Char('z'));
        time = QTime::fromString(str, pattern);
    }
    if (!time.isValid())
        time = QTime::fromString(str, withoutField(pattern, QLatin1Char('s')));
    return time;
}

// The language binary: two zero-terminated header texts, an info text with
// its 16-bit length, three reserved bytes, the 16-bit entry count, the index
// of (id, absolute string offset) pairs and the pool of length-prefixed
// UTF-8 strings, all big-endian. Every field must be followed by one more
// byte. Positions are 64-bit, so no offset near the top of the 32-bit range
// wraps around.
class LanguageBinaryReader
{
public:
    explicit LanguageBinaryReader(const QByteArray &data)
        : bytes(reinterpret_cast<const uchar *>(data.constData()))
        , size(data.size())
    {
    }

    bool fits(qint64 end) const { return end < size; }
    quint16 u16(qint64 at) const { return qFromBigEndian<quint16>(bytes + at); }
    quint32 u32(qint64 at) const { return qFromBigEndian<quint32>(bytes + at); }

    qint64 endOfText(qint64 from) const
    {
        while (from < size && bytes[from] != 0)
            ++from;
        return from;
    }

    QString latin1(qint64 from, qint64 length) const
    {
        return QString::fromLatin1(reinterpret_cast<const char *>(bytes + from), int(qMin(length, size - from)));
    }

    QString utf8(qint64 from, int length) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(bytes + from), length);
    }

    const uchar *const bytes;
    const qint64 size;
};

// The strings of the pool, each decoded once however many entries share it,
// so that a small file cannot unfold into gigabytes of copies. Pools are
// written in index order: a string further on is new and kept in a sorted
// list, one at an offset already passed is looked up there.
class PoolStrings
{
public:
    explicit PoolStrings(const LanguageBinaryReader &in)
        : in(in)
    {
    }

    QString at(quint32 offset, int length)
    {
        if (ascending.isEmpty() || offset > ascending.last().first) {
            ascending.append(qMakePair(offset, in.utf8(offset + 2, length)));
            return ascending.last().second;
        }
        const auto found
            = std::lower_bound(ascending.cbegin(), ascending.cend(), offset,
                               [](const QPair<quint32, QString> &entry, quint32 value) { return entry.first < value; });
        if (found != ascending.cend() && found->first == offset)
            return found->second;
        auto it = others.find(offset);
        if (it == others.end())
            it = others.insert(offset, in.utf8(offset + 2, length));
        return it.value();
    }

private:
    const LanguageBinaryReader &in;
    QVector<QPair<quint32, QString>> ascending;
    QHash<quint32, QString> others;
};

// The count an info text of "ExtTransTableCnt=<n>\n..." adds to the index.
qint64 extensionCount(const QString &info)
{
    if (!info.startsWith(extensionPrefix))
        return 0;
    const int lineEnd = info.indexOf(QLatin1Char('\n'));
    return info.mid(extensionPrefix.size(), lineEnd < 0 ? -1 : lineEnd - extensionPrefix.size()).toInt();
}

} // namespace

TranslationModel::TranslationModel(SettingsModel *settings, QObject *parent)
    : QTranslator(parent)
    , languageListRequester(new DataRequester(this))
    , fbNamesRequester(new DataRequester(this))
    , clientTranslationRequester(new DataRequester(this))
    , languageBinaryRequester(new DataRequester(this))
    , settings(settings)
{
    currentModel = this;
    dateFormatValue = dateStd;
    dateFormatShortValue = dateStdShort;
    timeFormatValue = timeStd;
    timeFormatShortValue = timeStdShort;
    timeFormatLongValue = timeStdLong;
    highlightTimer.setInterval(300);

    connect(settings, &SettingsModel::languageChanged, this, &TranslationModel::settingsLangChanged);
    connect(languageListRequester, &DataRequester::replyData, this, &TranslationModel::languageListXml);
    connect(fbNamesRequester, &DataRequester::replyData, this, &TranslationModel::parseFbNames);
    connect(clientTranslationRequester, &DataRequester::replyData, this, &TranslationModel::clientTranslation);
    connect(languageBinaryRequester, &DataRequester::replyData, this, &TranslationModel::languageBinary);
    connect(&highlightTimer, &QTimer::timeout, this, &TranslationModel::togleTrHighlight);
}

// A newer model keeps its registration when an older one goes.
TranslationModel::~TranslationModel()
{
    if (currentModel == this)
        currentModel = nullptr;
}

TranslationModel *TranslationModel::current()
{
    return currentModel;
}

QString TranslationModel::translate(const char *context, const char *sourceText, const char *disambiguation,
                                    int n) const
{
    if (highlightOn && !highlightId.isEmpty()) {
        const QString ctx = fromUtf8(context);
        const QString src = fromUtf8(sourceText);
        if (highlightId == ctx || highlightId == ctx + src || highlightId == src)
            return QStringLiteral(" ");
    }
    return translateInternal(context, sourceText, disambiguation, n);
}

bool TranslationModel::isEmpty() const
{
    return false;
}

QString TranslationModel::translateInternal(const char *context, const char *sourceText, const char *disambiguation,
                                            int n) const
{
    if (isBaseTranslatorContext(context))
        return QTranslator::translate(context, sourceText, disambiguation, n);
    quint32 id = 0;
    if (readPlainTextId(sourceText, &id)) {
        if (const QString *text = idTexts.find(id))
            return debugOn ? QLatin1String("H:") + *text : *text;
    }
    const QString ctx = fromUtf8(context);
    const QString src = fromUtf8(sourceText);
    if (src.isEmpty())
        return QString();
    if (src.startsWith(QLatin1String("H:")))
        return translateTextIds(ctx, src);
    if (src.startsWith(QLatin1String("HFB:")))
        return translateFunctionBlock(src);

    const QString dis = fromUtf8(disambiguation);
    const struct
    {
        const QHash<QString, QString> &table;
        QString key;
        const char *prefix;
    } lookups[] = {
        {clientTexts, ctx + dis + src, "Q0:"},
        {clientTexts, ctx + src, "Q1:"},
        {clientTexts, src, "Q2:"},
        {clientTexts, ctx, "Q3:"},
        {defaultTexts, src, "Q4:"},
    };
    for (const auto &lookup : lookups) {
        const auto it = lookup.table.constFind(lookup.key);
        if (it != lookup.table.constEnd())
            return debugOn ? QLatin1String(lookup.prefix) + it.value() : it.value();
    }

    if (isIsoTimestampShape(src)) {
        const QDateTime stamp = QDateTime::fromString(src, isoTimestampFormat);
        if (!stamp.isValid())
            return QString();
        const QString text = stamp.toString(dateFormatValue + QLatin1Char(' ') + timeFormatLongValue);
        return debugOn ? QLatin1String("Q5:") + text : text;
    }
    return debugOn ? QLatin1String("::") + src : src;
}

QString TranslationModel::textOf(const QString &id) const
{
    return idTexts.value(id.toUInt(), stringNotFound);
}

// "H:<id>", or several joined by commas: each part's text, commas kept.
QString TranslationModel::translateTextIds(const QString &context, const QString &source) const
{
    QString result;
    if (source.contains(QLatin1Char(','))) {
        const QStringList parts = source.split(QLatin1Char(','));
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0)
                result += QLatin1Char(',');
            if (!parts.at(i).isEmpty())
                result += textOf(parts.at(i).mid(2));
        }
    } else {
        result = textOf(source.mid(2));
    }
    if (binaryLoaded && result == stringNotFound)
        qDebug() << context << source << result;
    return debugOn ? QLatin1String("H:") + result : result;
}

// "HFB:<id>:<block>:...": the text of id with every occurrence of the block
// replaced by its name, the user's own before the convention's.
QString TranslationModel::translateFunctionBlock(const QString &source) const
{
    const int idEnd = source.indexOf(QLatin1Char(':'), 4);
    if (idEnd <= 4)
        return QString();
    const int blockEnd = source.indexOf(QLatin1Char(':'), idEnd + 1);
    const QString block = source.mid(idEnd + 1, blockEnd < 0 ? -1 : blockEnd - idEnd - 1);
    QString text = textOf(source.mid(4, idEnd - 4));

    QString name;
    if (customNames)
        name = customNames->value(block);
    if (conventionNames && name.isEmpty())
        name = conventionNames->value(block, block);
    // An empty block would put the name between every two characters.
    if (!block.isEmpty())
        text.replace(block, name);
    return debugOn ? QLatin1String("HFB:") + text : text;
}

QString TranslationModel::fontFamily() const
{
    return settings->language().startsWith(QLatin1String("zh-CN")) ? QStringLiteral("Microsoft YaHei")
                                                                   : QStringLiteral("Liberation Sans");
}

int TranslationModel::fontMinPixelSize() const
{
    return settings->language().startsWith(QLatin1String("zh-CN")) ? 15 : 14;
}

bool TranslationModel::fontBold() const
{
    return !settings->language().startsWith(QLatin1String("zh-CN"));
}

// Beyond the end of a shorter languages list the name is empty.
QString TranslationModel::lang() const
{
    if (languageIds.isEmpty())
        return QString();
    return languageNames.value(qMax(0, languageIds.indexOf(settings->language())));
}

QString TranslationModel::langId() const
{
    if (languageIds.isEmpty())
        return QString();
    return languageIds.at(qMax(0, languageIds.indexOf(settings->language())));
}

QString TranslationModel::upd() const
{
    return QString();
}

QStringList TranslationModel::languages() const
{
    return languageNames;
}

QStringList TranslationModel::langIds() const
{
    return languageIds;
}

bool TranslationModel::debug() const
{
    return debugOn;
}

void TranslationModel::setDebug(bool debug)
{
    if (debug == debugOn)
        return;
    debugOn = debug;
    emit translationChanged();
}

bool TranslationModel::trLoaded() const
{
    return !idTexts.isEmpty() && !clientTexts.isEmpty();
}

bool TranslationModel::isBinaryLoaded() const
{
    return binaryLoaded;
}

QString TranslationModel::dateFormat()
{
    return currentModel ? currentModel->dateFormatValue : dateStd;
}

QString TranslationModel::dateFormatShort()
{
    return currentModel ? currentModel->dateFormatShortValue : dateStdShort;
}

QString TranslationModel::timeFormat()
{
    return currentModel ? currentModel->timeFormatValue : timeStd;
}

QString TranslationModel::timeFormatShort()
{
    return currentModel ? currentModel->timeFormatShortValue : timeStdShort;
}

QString TranslationModel::timeFormatLong()
{
    return currentModel ? currentModel->timeFormatLongValue : timeStdLong;
}

void TranslationModel::assignFormat(QString *member, const QString &format)
{
    if (*member == format)
        return;
    *member = format;
    emit dateTimerFormatChanged();
}

void TranslationModel::setDateFormat(const QString &format)
{
    assignFormat(&dateFormatValue, format);
}

void TranslationModel::setDateFormatShort(const QString &format)
{
    assignFormat(&dateFormatShortValue, format);
}

void TranslationModel::setTimeFormat(const QString &format)
{
    assignFormat(&timeFormatValue, format);
}

void TranslationModel::setTimeFormatShort(const QString &format)
{
    assignFormat(&timeFormatShortValue, format);
}

void TranslationModel::setTimeFormatLong(const QString &format)
{
    assignFormat(&timeFormatLongValue, format);
}

QString TranslationModel::dateStdFmt()
{
    return dateStd;
}

QString TranslationModel::dateStdFmtShort()
{
    return dateStdShort;
}

QString TranslationModel::timeStdFmtLong()
{
    return timeStdLong;
}

QString TranslationModel::timeStdFmt()
{
    return timeStd;
}

QString TranslationModel::timeStdFmtShort()
{
    return timeStdShort;
}

// The device's setting reads like "DD.MM.YYYY"; the short form drops the
// year and the separator it leaves at either end.
void TranslationModel::setIEDDateFormat(QString format)
{
    if (format.isEmpty()) {
        assignFormat(&dateFormatValue, dateStd);
        assignFormat(&dateFormatShortValue, dateStdShort);
        return;
    }
    QString pattern = format.replace(QLatin1Char('Y'), QLatin1Char('y')).replace(QLatin1Char('D'), QLatin1Char('d'));
    assignFormat(&dateFormatValue, pattern);
    pattern.remove(QLatin1Char('y'));
    const QString separators = QStringLiteral("-/.");
    if (!pattern.isEmpty() && separators.contains(pattern.front()))
        pattern.remove(0, 1);
    if (!pattern.isEmpty() && separators.contains(pattern.back()))
        pattern.chop(1);
    assignFormat(&dateFormatShortValue, pattern);
}

void TranslationModel::setIEDTimeFormat(QString format)
{
    const bool fullDay = format.isEmpty() || format.startsWith(QLatin1String("24"));
    assignFormat(&timeFormatLongValue, fullDay ? timeStdLong : QStringLiteral("h:mm:ss.zzz ap"));
    assignFormat(&timeFormatValue, fullDay ? timeStd : QStringLiteral("h:mm:ss ap"));
    assignFormat(&timeFormatShortValue, fullDay ? timeStdShort : QStringLiteral("h:mm ap"));
}

QString TranslationModel::formatedDate(QString format, int year, int month, int day)
{
    return QDate(year, month, day).toString(format);
}

QString TranslationModel::formatedTime(QString format, int hour, int minute, int sec, int msec)
{
    if (msec < 0) {
        msec = 0;
        format = withoutField(format, QLatin1Char('z'));
    }
    if (sec < 0) {
        sec = 0;
        format = withoutField(format, QLatin1Char('s'));
    }
    return QTime(hour, minute, sec, msec).toString(format);
}

int TranslationModel::yearFromDate(QString format, QString str, int defaultYear)
{
    if (!format.contains(QLatin1Char('y')))
        return defaultYear;
    return QDate::fromString(str, format).year();
}

int TranslationModel::monthFromDate(QString format, QString str)
{
    return QDate::fromString(str, format).month();
}

int TranslationModel::dayFromDate(QString format, QString str)
{
    return QDate::fromString(str, format).day();
}

int TranslationModel::hourFromTime(QString format, QString str)
{
    return timeFromText(format, str).hour();
}

int TranslationModel::minuteFromTime(QString format, QString str)
{
    return timeFromText(format, str).minute();
}

int TranslationModel::secondFromTime(QString format, QString str)
{
    return timeFromText(format, str).second();
}

QString TranslationModel::fbFromHash(QString name)
{
    QRegExp key(QStringLiteral("HFB:\\d+:(.+):.+"));
    return key.exactMatch(name) ? key.cap(1) : QString();
}

QString TranslationModel::notFound()
{
    return stringNotFound;
}

void TranslationModel::delayedFailedToRead(const QString &url)
{
    qDebug().noquote() << "Failed to read translation file:" << url;
    QTimer::singleShot(2000, Qt::PreciseTimer, this, [this, url]() { emit failedToRead(url); });
}

void TranslationModel::retrieveLanguageList()
{
    languageNames.clear();
    languageIds.clear();
    emit languageListUpdated();
    languageListRequester->requestLanguageList();
    fbNamesRequester->requestFbNames();
}

// A console program has no font database: the language changes all the same.
void TranslationModel::setLanguage(QString language)
{
    settings->setLanguage(language);
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        qDebug() << "No GUI application: font left unchanged";
        return;
    }
    const QString family = fontFamily();
    if (!QFontDatabase().families().contains(family)) {
        qDebug().noquote() << "Font" << family << "is not loaded!!";
        return;
    }
    QFont font(family);
    font.setPixelSize(fontMinPixelSize());
    QGuiApplication::setFont(font);
}

void TranslationModel::addDefaultString(QString id, QString tr)
{
    if (defaultTexts.contains(id))
        return;
    defaultTexts.insert(id, tr);
    emit translationChanged();
}

void TranslationModel::setFbNaming(QString naming)
{
    fbNaming = naming;
    conventionNames = &fbNames[naming];
    emit translationChanged();
}

void TranslationModel::updateTranslation(QString id, QString tr)
{
    clientTexts.insert(id, tr);
    emit translationChanged();
}

void TranslationModel::updateHashTranslation(uint hash, QString tr)
{
    idTexts.insert(hash, tr);
    emit translationChanged();
}

void TranslationModel::highlightTranslation(QString id)
{
    if (id.isEmpty()) {
        highlightId.clear();
        highlightTimer.stop();
        return;
    }
    highlightId = id;
    highlightTimer.start();
}

void TranslationModel::settingsLangChanged()
{
    const QString language = settings->language();
    clientTranslationRequester->requestClientTranslations(language);
    languageBinaryRequester->requestLanguageBinary(language);
}

void TranslationModel::setUserDefinedName(bool isUserDefined)
{
    if (isUserDefined == userDefinedNames)
        return;
    userDefinedNames = isUserDefined;
    customNames = isUserDefined ? &fbNames[QStringLiteral("CUSTOM")] : nullptr;
    emit translationChanged();
}

void TranslationModel::languageBinary(QByteArray data, QByteArray, QString url, int err)
{
    if (data.isEmpty())
        return;
    if (data.contains(missingDocument)) {
        delayedFailedToRead(url);
        return;
    }
    binaryLoaded = false;
    const LanguageBinaryReader in(data);
    const auto fail = [&](auto... numbers) {
        {
            QDebug record = qDebug();
            record << "Unexpected end of file";
            ((record << numbers), ...);
        }
        delayedFailedToRead(url);
    };

    const qint64 q = in.endOfText(in.endOfText(0) + 1);
    if (!in.fits(q + 3))
        return fail(in.size, err);
    const QString info = in.latin1(q + 3, in.u16(q + 1));
    const qint64 p = q + 3 + info.size();
    if (!in.fits(p + 5))
        return fail(in.size, err);
    qint64 remaining = in.u16(p + 3) + extensionCount(info);

    idTexts.clear();
    // Each entry takes 8 bytes of the index: no file holds more.
    idTexts.reserve(int(qBound<qint64>(0, remaining, (in.size - p) / 8)));
    PoolStrings pool(in);
    for (qint64 e = p + 5; remaining != 0; e += 8, --remaining) {
        if (!in.fits(e + 4))
            return fail(in.size, err);
        const quint32 id = in.u32(e);
        if (!in.fits(e + 8))
            return fail(in.size, err);
        const qint64 offset = in.u32(e + 4);
        if (!in.fits(offset + 2))
            return fail(offset + 2, in.size, idTexts.size());
        const int length = in.u16(offset);
        if (!in.fits(offset + 2 + length))
            return fail(in.size, err);
        idTexts.insert(id, pool.at(quint32(offset), length));
    }

    if (debugOn)
        qDebug() << "Language binary loaded.";
    binaryLoaded = true;
    emit translationChanged();
}

void TranslationModel::parseFbNames(QByteArray data, QByteArray, QString, int err)
{
    if (data.isEmpty())
        return;
    conventionNames = nullptr;
    customNames = nullptr;
    FbNamingSaxHandler handler(&fbNames);
    if (!SaxParse::parseBounded(data, &handler))
        qDebug().noquote() << "Parsing language list failed:" << data << err;
    conventionNames = &fbNames[fbNaming];
    if (userDefinedNames)
        customNames = &fbNames[QStringLiteral("CUSTOM")];
    emit translationChanged();
}

void TranslationModel::togleTrHighlight()
{
    highlightOn = !highlightOn;
    emit translationChanged();
}

void TranslationModel::languageListXml(QByteArray data, QByteArray, QString, int err)
{
    if (data.isEmpty())
        return;
    LangListSaxHandler handler(&languageNames, &languageIds);
    if (!SaxParse::parseBounded(data, &handler))
        qDebug().noquote() << "Parsing language list failed:" << data << err;
    if (languageIds.isEmpty()) {
        qDebug().noquote() << "failed to get language list" << data << err;
        return;
    }
    if (!languageIds.contains(settings->language()))
        settings->setLanguage(languageIds.first());
    emit languageListUpdated();
}

void TranslationModel::clientTranslation(QByteArray data, QByteArray, QString url, int err)
{
    if (data.isEmpty())
        return;
    if (data.contains(missingDocument)) {
        delayedFailedToRead(url);
        return;
    }
    LangClientSaxHandler handler(&clientTexts);
    if (!SaxParse::parseBounded(data, &handler)) {
        qDebug().noquote() << "Parsing file failed" << data << err;
        delayedFailedToRead(url);
        return;
    }
    emit translationChanged();
}
