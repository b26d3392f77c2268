#ifndef TRANSLATIONMODEL_H
#define TRANSLATIONMODEL_H

#include "Models/DateTimeFormats.h"
#include "Models/TextIdTable.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTranslator>

// Forward declarations are enough because the class holds only pointers to these types; a source
// file that uses them needs their own headers.
class DataRequester;
class SettingsModel;

// Turns text keys into display text: "H:<id>" keys from the language binary,
// "HFB:<id>:<block>:..." keys with the block's name under the selected naming
// convention, anything else from the client translation and the registered
// default strings. Installed as a translator it answers every tr() call.
class TranslationModel : public QTranslator
{
    Q_OBJECT
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY translationChanged)
    Q_PROPERTY(int fontMinPixelSize READ fontMinPixelSize NOTIFY translationChanged)
    Q_PROPERTY(bool fontBold READ fontBold NOTIFY translationChanged)
    Q_PROPERTY(QString lang READ lang NOTIFY translationChanged)
    Q_PROPERTY(QString langId READ langId NOTIFY translationChanged)
    Q_PROPERTY(QString upd READ upd NOTIFY translationChanged)
    Q_PROPERTY(QString dateFormat READ dateFormat WRITE setDateFormat NOTIFY dateTimerFormatChanged)
    Q_PROPERTY(QString dateFormatShort READ dateFormatShort WRITE setDateFormatShort NOTIFY dateTimerFormatChanged)
    Q_PROPERTY(QString timeFormat READ timeFormat WRITE setTimeFormat NOTIFY dateTimerFormatChanged)
    Q_PROPERTY(QString timeFormatShort READ timeFormatShort WRITE setTimeFormatShort NOTIFY dateTimerFormatChanged)
    Q_PROPERTY(QString timeFormatLong READ timeFormatLong WRITE setTimeFormatLong NOTIFY dateTimerFormatChanged)
    Q_PROPERTY(QStringList languages READ languages NOTIFY languageListUpdated)
    Q_PROPERTY(QStringList langIds READ langIds NOTIFY languageListUpdated)
    Q_PROPERTY(QString dateStdFmt READ dateStdFmt NOTIFY stdFmtChanged)
    Q_PROPERTY(QString dateStdFmtShort READ dateStdFmtShort NOTIFY stdFmtChanged)
    Q_PROPERTY(QString timeStdFmtLong READ timeStdFmtLong NOTIFY stdFmtChanged)
    Q_PROPERTY(QString timeStdFmt READ timeStdFmt NOTIFY stdFmtChanged)
    Q_PROPERTY(QString timeStdFmtShort READ timeStdFmtShort NOTIFY stdFmtChanged)
    Q_PROPERTY(bool debug READ debug WRITE setDebug NOTIFY translationChanged)
    Q_PROPERTY(bool trLoaded READ trLoaded NOTIFY translationChanged)

public:
    // The caller in Capture.cpp passes the address of one of its own members, so the settings
    // object has to outlive the model and must not be deleted by it.
    explicit TranslationModel(SettingsModel *settings, QObject *parent = nullptr);
    ~TranslationModel() override;

    // The model of the process, or nullptr: the last one constructed and not
    // yet destroyed.
    static TranslationModel *current();

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override;

    QString fontFamily() const;
    int fontMinPixelSize() const;
    bool fontBold() const;
    QString lang() const;
    QString langId() const;
    QString upd() const;
    QStringList languages() const;
    QStringList langIds() const;
    // The naming conventions the fbnames document gives names under.
    QStringList fbNamings() const;
    bool debug() const;
    void setDebug(bool debug);
    bool trLoaded() const;
    // True after a language binary was read to its last entry.
    bool isBinaryLoaded() const;

    // The current model's formats, or the standard ones without a model.
    static QString dateFormat();
    // Static, so that code without a pointer to the model can format dates and times the same way;
    // the properties above use the same functions as their readers.
    static QString dateFormatShort();
    static QString timeFormat();
    static QString timeFormatShort();
    static QString timeFormatLong();
    void setDateFormat(const QString &format);
    void setDateFormatShort(const QString &format);
    void setTimeFormat(const QString &format);
    void setTimeFormatShort(const QString &format);
    void setTimeFormatLong(const QString &format);

    // Also static, but announced by stdFmtChanged instead of dateTimerFormatChanged, so bindings
    // to the standard formats update apart from those to the chosen ones.
    static QString dateStdFmt();
    static QString dateStdFmtShort();
    static QString timeStdFmtLong();
    static QString timeStdFmt();
    static QString timeStdFmtShort();

    Q_INVOKABLE QString formatedDate(QString format, int year, int month, int day);
    // The defaults of -1 lie outside the range of a real second or millisecond, so a value left
    // out can be told from a zero: (f, 10, 5) differs from (f, 10, 5, 0).
    Q_INVOKABLE QString formatedTime(QString format, int hour, int minute, int sec = -1, int msec = -1);
    // Only the year has a fallback parameter; the month, day, hour, minute and second readers
    // below offer the caller none.
    Q_INVOKABLE int yearFromDate(QString format, QString str, int defaultYear = 1900);
    Q_INVOKABLE int monthFromDate(QString format, QString str);
    Q_INVOKABLE int dayFromDate(QString format, QString str);
    Q_INVOKABLE int hourFromTime(QString format, QString str);
    Q_INVOKABLE int minuteFromTime(QString format, QString str);
    Q_INVOKABLE int secondFromTime(QString format, QString str);
    Q_INVOKABLE QString fbFromHash(QString name);
    // Capture also puts this text in its problem list, to tell the user what a text missing from
    // the language binary looks like.
    Q_INVOKABLE QString notFound();

    // Hints for a caller that knows the text ids it will translate next:
    // where an id's text is found into the processor's cache, then, once
    // that is there, the text itself. Without effect on any result.
    void prefetchSlot(quint32 id) const { idTexts.prefetchSlot(id); }
    void prefetchText(quint32 id) const { idTexts.prefetchText(id); }

    // Logs the failure now and emits failedToRead(url) 2000 ms later.
    void delayedFailedToRead(const QString &url);

signals:
    void languageListUpdated();
    // Notifies the language, font, debug and trLoaded properties together, so one emission makes
    // QML read all of them again.
    void translationChanged();
    void dateTimerFormatChanged();
    void stdFmtChanged();
    void failedToRead(QString url);

public slots:
    void retrieveLanguageList();
    void setLanguage(QString language);
    void addDefaultString(QString id, QString tr);
    void setFbNaming(QString naming);
    void updateTranslation(QString id, QString tr);
    // Takes the number of a text, where updateTranslation takes its string id.
    void updateHashTranslation(uint hash, QString tr);
    void highlightTranslation(QString id);
    void setIEDDateFormat(QString format);
    void setIEDTimeFormat(QString format);
    void settingsLangChanged();
    void setUserDefinedName(bool isUserDefined);
    // Has the shape of a reply handler, but can be called directly with bytes from a file, as
    // Capture does with an empty header and URL. The err argument is a reply status, 200 for a
    // good reply, not zero. Nothing is returned, so ask isBinaryLoaded() afterwards whether the
    // data was read to its end.
    void languageBinary(QByteArray data, QByteArray header, QString url, int err);
    // Takes the same arguments as languageBinary(), again with 200 as the good status, but there
    // is no matching query for success.
    void parseFbNames(QByteArray data, QByteArray header, QString url, int err);

private slots:
    void togleTrHighlight();
    void languageListXml(QByteArray data, QByteArray header, QString url, int err);
    void clientTranslation(QByteArray data, QByteArray header, QString url, int err);

private:
    QString translateInternal(const char *context, const char *sourceText, const char *disambiguation, int n) const;
    QString translateTextIds(const QString &context, const QString &source) const;
    QString translateFunctionBlock(const QString &source) const;
    QString textOf(const QString &id) const;

    QMap<QString, QMap<QString, QString>> fbNames;
    QMap<QString, QString> *conventionNames = nullptr;
    QMap<QString, QString> *customNames = nullptr;
    QString fbNaming;
    QHash<QString, QString> defaultTexts;
    QHash<QString, QString> clientTexts;
    TextIdTable idTexts;
    bool binaryLoaded = false;
    QStringList languageNames;
    QStringList languageIds;
    DateTimeFormats formats;
    // The four requesters and settings have no default value here, so the constructor must set
    // them before anything reads them.
    DataRequester *languageListRequester;
    DataRequester *fbNamesRequester;
    DataRequester *clientTranslationRequester;
    DataRequester *languageBinaryRequester;
    bool debugOn = false;
    SettingsModel *settings;
    // Held by value, so it stops and goes away with the model.
    QTimer highlightTimer;
    bool highlightOn = false;
    QString highlightId;
    bool userDefinedNames = false;
};

#endif // TRANSLATIONMODEL_H
