#include "Models/TranslationModel.h"

#include "DataAccess/DataRequester.h"
#include "Models/FbNamingSaxHandler.h"
#include "Models/LangClientSaxHandler.h"
#include "Models/LangListSaxHandler.h"
#include "Models/LanguageBinaryReader.h"
#include "Models/SaxParse.h"
#include "Models/SettingsModel.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegExp>

#include <limits>

namespace {

// Not owned: the constructor registers the model here and the destructor withdraws it.
TranslationModel *currentModel = nullptr;

const QString stringNotFound = QStringLiteral("String Not Found");
const QByteArray missingDocument = QByteArrayLiteral("Cannot open document for:");
// A long name put in for a block that a text names in many places would
// multiply the text: no name makes it longer than a language binary's
// longest text.
const int MaxNamedTextSize = 0xFFFF;

// A null pointer gives a null string, so an absent context or disambiguation can be joined into a
// key without a test.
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
    // The bytes are tested in order, so reading stops at the terminator of a shorter text. A bare
    // "H:" is refused.
    if (!source || source[0] != 'H' || source[1] != ':' || !source[2])
        return false;
    quint64 value = 0;
    for (const char *c = source + 2; *c; ++c) {
        // A list such as "H:12,H:13" leaves here at the comma and is split by translateTextIds().
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + quint64(*c - '0');
        // Held at 4294967296 once it is past the range, so however many digits follow, the next
        // step gives at most 42949672969 and cannot overflow 64 bits.
        if (value > std::numeric_limits<quint32>::max())
            value = quint64(std::numeric_limits<quint32>::max()) + 1;
    }
    // Beyond 32 bits the number does not parse, which reads as id 0.
    *id = value > std::numeric_limits<quint32>::max() ? 0 : quint32(value);
    return true;
}

// The size of text with every occurrence of block (not empty) replaced by
// name, counted as QString::replace finds them: left to right, apart.
qint64 namedSize(const QString &text, const QString &block, const QString &name)
{
    qint64 occurrences = 0;
    for (int at = text.indexOf(block); at >= 0; at = text.indexOf(block, at + block.size()))
        ++occurrences;
    return text.size() + occurrences * (name.size() - block.size());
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
    highlightTimer.setInterval(300);

    connect(settings, &SettingsModel::languageChanged, this, &TranslationModel::settingsLangChanged);
    connect(languageListRequester, &DataRequester::replyData, this, &TranslationModel::languageListXml);
    connect(fbNamesRequester, &DataRequester::replyData, this, &TranslationModel::parseFbNames);
    connect(clientTranslationRequester, &DataRequester::replyData, this, &TranslationModel::clientTranslation);
    connect(languageBinaryRequester, &DataRequester::replyData, this, &TranslationModel::languageBinary);
    connect(&highlightTimer, &QTimer::timeout, this, &TranslationModel::togleTrHighlight);
    connect(&formats, &DateTimeFormats::changed, this, &TranslationModel::dateTimerFormatChanged);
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

// The base class knows only what was loaded into itself, not the tables of this class.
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

    if (DateTimeFormats::hasTimestampShape(src)) {
        const QString text = formats.timestampText(src);
        if (text.isNull())
            return QString();
        return debugOn ? QLatin1String("Q5:") + text : text;
    }
    return debugOn ? QLatin1String("::") + src : src;
}

QString TranslationModel::textOf(const QString &id) const
{
    // Text that is not a number, or one beyond 32 bits, converts to 0 and is looked up as id 0, in
    // agreement with readPlainTextId().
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
            // Each part carries its own two-character prefix. "H:5,,H:7" gives the text of 5, both
            // commas and the text of 7.
            if (!parts.at(i).isEmpty())
                result += textOf(parts.at(i).mid(2));
        }
    } else {
        result = textOf(source.mid(2));
    }
    // Before a binary is loaded missing ids are to be expected and would flood the log. A list is
    // not reported when only some of its parts are missing.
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
    if (!block.isEmpty()) {
        if (name.size() > block.size() && namedSize(text, block, name) > MaxNamedTextSize)
            qDebug().noquote() << "Function-block name not put in, the text would grow beyond" << MaxNamedTextSize
                               << "characters:" << source;
        else
            text.replace(block, name);
    }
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
    // indexOf() gives -1 for a language that is not listed, which is raised to 0: the first
    // language stands for it, here and in langId().
    return languageNames.value(qMax(0, languageIds.indexOf(settings->language())));
}

QString TranslationModel::langId() const
{
    if (languageIds.isEmpty())
        return QString();
    // The index is in range because the list is not empty.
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
    // One document alone is not enough, but a single text set through the update functions does
    // count for its table.
    return !idTexts.isEmpty() && !clientTexts.isEmpty();
}

bool TranslationModel::isBinaryLoaded() const
{
    // False again when a later binary breaks off, even though the entries read up to then remain
    // in use.
    return binaryLoaded;
}

QString TranslationModel::dateFormat()
{
    return currentModel ? currentModel->formats.format(DateTimeFormats::Date)
                        : DateTimeFormats::standard(DateTimeFormats::Date);
}

QString TranslationModel::dateFormatShort()
{
    return currentModel ? currentModel->formats.format(DateTimeFormats::DateShort)
                        : DateTimeFormats::standard(DateTimeFormats::DateShort);
}

QString TranslationModel::timeFormat()
{
    return currentModel ? currentModel->formats.format(DateTimeFormats::Time)
                        : DateTimeFormats::standard(DateTimeFormats::Time);
}

QString TranslationModel::timeFormatShort()
{
    return currentModel ? currentModel->formats.format(DateTimeFormats::TimeShort)
                        : DateTimeFormats::standard(DateTimeFormats::TimeShort);
}

QString TranslationModel::timeFormatLong()
{
    return currentModel ? currentModel->formats.format(DateTimeFormats::TimeLong)
                        : DateTimeFormats::standard(DateTimeFormats::TimeLong);
}

void TranslationModel::setDateFormat(const QString &format)
{
    formats.setFormat(DateTimeFormats::Date, format);
}

void TranslationModel::setDateFormatShort(const QString &format)
{
    formats.setFormat(DateTimeFormats::DateShort, format);
}

void TranslationModel::setTimeFormat(const QString &format)
{
    formats.setFormat(DateTimeFormats::Time, format);
}

void TranslationModel::setTimeFormatShort(const QString &format)
{
    formats.setFormat(DateTimeFormats::TimeShort, format);
}

void TranslationModel::setTimeFormatLong(const QString &format)
{
    formats.setFormat(DateTimeFormats::TimeLong, format);
}

QString TranslationModel::dateStdFmt()
{
    return DateTimeFormats::standard(DateTimeFormats::Date);
}

QString TranslationModel::dateStdFmtShort()
{
    return DateTimeFormats::standard(DateTimeFormats::DateShort);
}

QString TranslationModel::timeStdFmtLong()
{
    return DateTimeFormats::standard(DateTimeFormats::TimeLong);
}

QString TranslationModel::timeStdFmt()
{
    return DateTimeFormats::standard(DateTimeFormats::Time);
}

QString TranslationModel::timeStdFmtShort()
{
    return DateTimeFormats::standard(DateTimeFormats::TimeShort);
}

void TranslationModel::setIEDDateFormat(QString format)
{
    formats.setIEDDateFormat(format);
}

void TranslationModel::setIEDTimeFormat(QString format)
{
    formats.setIEDTimeFormat(format);
}

QString TranslationModel::formatedDate(QString format, int year, int month, int day)
{
    return DateTimeFormats::formatedDate(format, year, month, day);
}

QString TranslationModel::formatedTime(QString format, int hour, int minute, int sec, int msec)
{
    return DateTimeFormats::formatedTime(format, hour, minute, sec, msec);
}

int TranslationModel::yearFromDate(QString format, QString str, int defaultYear)
{
    return DateTimeFormats::yearFromDate(format, str, defaultYear);
}

int TranslationModel::monthFromDate(QString format, QString str)
{
    return DateTimeFormats::monthFromDate(format, str);
}

int TranslationModel::dayFromDate(QString format, QString str)
{
    return DateTimeFormats::dayFromDate(format, str);
}

int TranslationModel::hourFromTime(QString format, QString str)
{
    return DateTimeFormats::hourFromTime(format, str);
}

int TranslationModel::minuteFromTime(QString format, QString str)
{
    return DateTimeFormats::minuteFromTime(format, str);
}

int TranslationModel::secondFromTime(QString format, QString str)
{
    return DateTimeFormats::secondFromTime(format, str);
}

QString TranslationModel::fbFromHash(QString name)
{
    // "HFB:12:PDIS1:x" gives "PDIS1". The whole name must match, including a colon and some text
    // behind the block.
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
    // The model is the timer's context, so nothing is emitted if it is destroyed within the two
    // seconds. The url is captured by value because the caller's string may be gone by then.
    QTimer::singleShot(2000, Qt::PreciseTimer, this, [this, url]() { emit failedToRead(url); });
}

void TranslationModel::retrieveLanguageList()
{
    // Emptied and announced before the request, so that views do not show old languages until the
    // reply comes.
    languageNames.clear();
    languageIds.clear();
    emit languageListUpdated();
    languageListRequester->requestLanguageList();
    fbNamesRequester->requestFbNames();
}

// A console program has no font database: the language changes all the same.
void TranslationModel::setLanguage(QString language)
{
    // Comes first because family and pixel size below are chosen by the language in the settings.
    // A real change also leads to settingsLangChanged() and its requests.
    settings->setLanguage(language);
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        qDebug() << "No GUI application: font left unchanged";
        return;
    }
    const QString family = fontFamily();
    // Qt would put another family in place of a missing one without notice.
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
    // The first text for an id stays; later calls with the same id neither replace it nor emit.
    if (defaultTexts.contains(id))
        return;
    defaultTexts.insert(id, tr);
    emit translationChanged();
}

QStringList TranslationModel::fbNamings() const
{
    QStringList namings;
    for (auto it = fbNames.cbegin(); it != fbNames.cend(); ++it) {
        if (!it.value().isEmpty())
            namings.append(it.key());
    }
    return namings;
}

void TranslationModel::setFbNaming(QString naming)
{
    fbNaming = naming;
    // Indexing creates an empty table for a convention that has not been read yet, so the pointer
    // is not null here. parseFbNames() sets it anew from fbNaming.
    conventionNames = &fbNames[naming];
    emit translationChanged();
}

void TranslationModel::updateTranslation(QString id, QString tr)
{
    // The id must have one of the key forms that translateInternal() looks up, such as the context
    // followed by the source text.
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
    // From here the timer calls togleTrHighlight() every 300 ms. A timer that already runs starts
    // its interval again.
    highlightTimer.start();
}

void TranslationModel::settingsLangChanged()
{
    const QString language = settings->language();
    // Neither reply handler relies on the other, so the order of the replies does not matter.
    clientTranslationRequester->requestClientTranslations(language);
    languageBinaryRequester->requestLanguageBinary(language);
}

void TranslationModel::setUserDefinedName(bool isUserDefined)
{
    if (isUserDefined == userDefinedNames)
        return;
    userDefinedNames = isUserDefined;
    // The null pointer is what turns custom names off in translateFunctionBlock().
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
    if (!LanguageBinaryReader::read(data, err, &idTexts)) {
        delayedFailedToRead(url);
        return;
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
    // The pointers lead into fbNames, which the handler is about to fill, so they are dropped for
    // the parse and taken again afterwards.
    conventionNames = nullptr;
    customNames = nullptr;
    FbNamingSaxHandler handler(&fbNames);
    // A failed parse is only logged; the names in the table are used all the same.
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
    // Makes the texts be asked for again, so that translate() can apply the new phase.
    emit translationChanged();
}

void TranslationModel::languageListXml(QByteArray data, QByteArray, QString, int err)
{
    if (data.isEmpty())
        return;
    LangListSaxHandler handler(&languageNames, &languageIds);
    if (!SaxParse::parseBounded(data, &handler))
        qDebug().noquote() << "Parsing language list failed:" << data << err;
    // A broken document is still of use if it yielded at least one language; only an empty list
    // ends here.
    if (languageIds.isEmpty()) {
        qDebug().noquote() << "failed to get language list" << data << err;
        return;
    }
    // The language in use must be one the device offers. The change goes to the settings directly,
    // which requests the new texts through languageChanged but leaves the font alone.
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
    // Unlike the two XML handlers above, a failure here is reported through failedToRead and no
    // translationChanged follows.
    if (!SaxParse::parseBounded(data, &handler)) {
        qDebug().noquote() << "Parsing file failed" << data << err;
        delayedFailedToRead(url);
        return;
    }
    emit translationChanged();
}
