/*
 * Drives a TranslationModel through its public methods and slots, and checks what translate()
 * returns, which signals come out and what is logged. Each test gets its own home directory,
 * settings and model from init(), so texts and switches set by one row never reach the next. Texts
 * enter singly or as whole documents (a binary, XML lists), then a lookup shows which table
 * answered. Signal spies and a log recorder are set up just before the step they watch, because
 * both count only from their creation. The last tests feed damaged or oversized documents and
 * check what the model keeps of them.
 */
#include "Models/SettingsModel.h"
#include "Models/TranslationModel.h"
#include "Simulator/DeviceGen/LanguageBinaryWriter.h"
#include "TestHome.h"
#include "TestLogRecorder.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QtTest>

namespace {

// The text translate() gives for an id without an entry. The same words are searched for in the
// log, and properties() checks that they equal the model's notFound().
const QString NotFound = QStringLiteral("String Not Found");

// The two blocks differ on purpose: XYZ1 has a name in both conventions and one of the user's own,
// XYZ2 only an ANSI name. That lets a row ask for a name that is absent, such as XYZ2 under IEC or
// XYZ2 by the user's own name.
const QByteArray FbNames = "<fbnames>"
                           "<item id=\"XYZ1\" ANSI=\"Q9\" IEC=\"PTOC1\" CUSTOM=\"Mine\"/>"
                           "<item id=\"XYZ2\" ANSI=\"R7\"/>"
                           "</fbnames>";

// A QMap iterates by ascending key, so the texts reach the writer in id order whatever order the
// caller listed them in.
QByteArray binary(const QMap<quint32, QString> &texts)
{
    LanguageBinaryWriter writer;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        writer.addText(it.key(), it.value());
    return writer.toBytes();
}

// Well-formed by construction, with as many closing tags as opening ones: element "a" at 2 levels
// gives a, a, /a, /a. A refusal can then only be due to the depth.
QByteArray nestedXml(const QByteArray &element, int levels)
{
    return ("<" + element + ">").repeated(levels) + ("</" + element + ">").repeated(levels);
}

using Texts = QMap<quint32, QString>;

} // namespace

// Qt Test runs the private slots as tests and calls init() and cleanup() around each data row. A
// slot ending in _data only fills the table for the test it is named after, so renaming one means
// renaming both.
class tst_TranslationModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void resolve_data();
    void resolve();
    void notFoundIsLoggedOnlyForWholeKeysOfALoadedBinary();
    void namedTextIsBounded_data();
    void namedTextIsBounded();
    void defaultStringKeepsTheFirst();
    void highlightBlinks();
    void stoppedHighlightBlanksNothing();
    void currentInstance();
    void languageAndFont_data();
    void languageAndFont();
    void langOfTheCurrentLanguage();
    void properties();

    void formats_data();
    void formats();
    void iedFormats_data();
    void iedFormats();

    void languageBinary_data();
    void languageBinary();
    void languageBinaryEdges();
    void failureNoticeComesLater();

    void languageList_data();
    void languageList();
    void clientTranslation();
    void fbNamesReplacesTheTables();
    void hostileDocuments_data();
    void hostileDocuments();

private:
    void invoke(const char *slot, const QByteArray &data, const QString &url = QString());

    // Owned by the fixture, like the two below. The settings are built on its path and the model
    // on the settings, so creation runs in this order and deletion in reverse.
    TestHome *m_home = nullptr;
    SettingsModel *m_settings = nullptr;
    // Null whenever no model is alive, so that a test may delete the model itself and cleanup()
    // can still delete the pointer.
    TranslationModel *m_model = nullptr;
};

void tst_TranslationModel::init()
{
    // The home comes first because the settings take their path from it. An invalid home ends the
    // setup here, before a model is built on it.
    m_home = new TestHome;
    QVERIFY(m_home->isValid());
    m_settings = new SettingsModel(m_home->homePath());
    m_model = new TranslationModel(m_settings);
}

void tst_TranslationModel::cleanup()
{
    delete m_model;
    delete m_settings;
    delete m_home;
    m_model = nullptr;
}

// Calls a document slot by its name through the meta object. The argument types must match the
// slot's signature exactly, or the call fails and QVERIFY reports it. Model and test share a
// thread, so the slot has finished when this returns and its effects can be checked at once.
void tst_TranslationModel::invoke(const char *slot, const QByteArray &data, const QString &url)
{
    QVERIFY(QMetaObject::invokeMethod(m_model, slot, Q_ARG(QByteArray, data), Q_ARG(QByteArray, QByteArray()),
                                      Q_ARG(QString, url), Q_ARG(int, 200)));
}

// Each row is one key with the switches it is looked up under. The debug rows matter beyond their
// prefix: it tells which lookup produced the text, which the text alone would not show.
void tst_TranslationModel::resolve_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("naming");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("expected");

    // A null string, not just an empty one: as a context it makes resolve() pass a null pointer to
    // translate(), and as a naming it keeps the block names from being loaded.
    const QString none;
    QTest::newRow("text id") << none << "H:12" << none << false << false << "Start";
    QTest::newRow("text id, debug") << none << "H:12" << none << false << true << "H:Start";
    QTest::newRow("missing text id") << none << "H:99" << none << false << false << NotFound;
    // Each id is looked up by itself and the results are joined by commas again, so one missing id
    // leaves the others translated.
    QTest::newRow("ids with commas") << none << "H:12,H:99" << none << false << false << "Start,String Not Found";
    QTest::newRow("empty part keeps its comma") << none << "H:12,,H:13" << none << false << false << "Start,,Stop";
    // The unreadable number ends up as id 0, and resolve() stores "Zero" under that id to make
    // this visible. Without that entry the row would look like any missing id.
    QTest::newRow("id that does not parse is 0") << none << "H:abc" << none << false << false << "Zero";
    // The key's id 7 leads to "XYZ1 alarm"; the block part XYZ1 is then looked up under ANSI and
    // its name Q9 put in its place, giving "Q9 alarm".
    QTest::newRow("block by convention") << none << "HFB:7:XYZ1:XYZ1"
                                         << "ANSI" << false << false << "Q9 alarm";
    QTest::newRow("block, debug") << none << "HFB:7:XYZ1:XYZ1"
                                  << "ANSI" << false << true << "HFB:Q9 alarm";
    QTest::newRow("user's own name first") << none << "HFB:7:XYZ1:XYZ1"
                                           << "ANSI" << true << false << "Mine alarm";
    QTest::newRow("no own name: convention") << none << "HFB:8:XYZ2:XYZ2"
                                             << "ANSI" << true << false << "R7 trip";
    // Without any names the block is cut out of "XYZ1 alarm", and the blank after it stays at the
    // front. The row for a block unknown to a loaded convention differs: there the text keeps its
    // XYZ2.
    QTest::newRow("no convention map: block removed")
        << none << "HFB:7:XYZ1:XYZ1" << none << false << false << " alarm";
    QTest::newRow("block unknown to the convention") << none << "HFB:8:XYZ2:XYZ2"
                                                     << "IEC" << false << false << "XYZ2 trip";
    QTest::newRow("block key without text") << none << "HFB:99:XYZ1:XYZ1"
                                            << "ANSI" << false << false << NotFound;
    // A malformed block key gives an empty text, unlike a well-formed key whose id has no entry,
    // which gives the not-found text.
    QTest::newRow("block key without block part") << none << "HFB:7" << none << false << false << "";
    QTest::newRow("block key without id") << none << "HFB::1:x" << none << false << false << "";
    QTest::newRow("empty block replaces nothing") << none << "HFB:7::x"
                                                  << "ANSI" << false << false << "XYZ1 alarm";
    // The prefixes Q0 to Q4 follow the order of the lookups, from the most specific key to the
    // default string. resolve() passes the disambiguation "dis" in every row, so the rows that
    // answer later also prove that the earlier keys missed.
    QTest::newRow("client text by context, disambiguation, source") << "Ctx"
                                                                    << "Apply" << none << false << true << "Q0:Whole";
    QTest::newRow("client text by context and source") << "Ctx"
                                                       << "Close" << none << false << true << "Q1:Shut";
    QTest::newRow("client text by source") << "Other"
                                           << "Close" << none << false << true << "Q2:Close it";
    QTest::newRow("client text by context alone") << "Menu"
                                                  << "Anything" << none << false << true << "Q3:The menu";
    QTest::newRow("default string") << "Other"
                                    << "Cancel" << none << false << true << "Q4:Abort";
    // A source shaped like an ISO timestamp is not looked up but written in the model's date and
    // long time formats, here the standard ones, so only the T becomes a blank.
    QTest::newRow("timestamp") << none << "2026-12-21T10:20:30.456" << none << false << false
                               << "2026-12-21 10:20:30.456";
    QTest::newRow("timestamp, debug") << none << "2026-12-21T10:20:30.456" << none << false << true
                                      << "Q5:2026-12-21 10:20:30.456";
    // Month 13 and day 45 fit the pattern but make no date, so the result is empty and not the
    // source text.
    QTest::newRow("timestamp shape, no date") << none << "2026-13-45T10:20:30.456" << none << false << false << "";
    QTest::newRow("plain text") << none << "Hello" << none << false << false << "Hello";
    QTest::newRow("plain text, debug") << none << "Hello" << none << false << true << "::Hello";
    QTest::newRow("empty source") << none << "" << none << false << true << "";
    // Id 12 has a text, yet the context alone decides: the key goes to the base translator, which
    // has no file loaded and returns nothing.
    QTest::newRow("QQuick context: base translator") << "QQuickDialog"
                                                     << "H:12" << none << false << false << "";
    QTest::newRow("font database context") << "QFontDatabase"
                                           << "Close" << none << false << false << "";
}

// The same texts are loaded for every row, so a result depends only on the key and the switches of
// the row.
void tst_TranslationModel::resolve()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, naming);
    QFETCH(bool, custom);
    QFETCH(bool, debug);
    QFETCH(QString, expected);

    m_model->updateHashTranslation(0, QStringLiteral("Zero"));
    m_model->updateHashTranslation(12, QStringLiteral("Start"));
    m_model->updateHashTranslation(13, QStringLiteral("Stop"));
    m_model->updateHashTranslation(7, QStringLiteral("XYZ1 alarm"));
    m_model->updateHashTranslation(8, QStringLiteral("XYZ2 trip"));
    // Client texts are stored under context, disambiguation and source run together without a
    // separator: "Ctx", "dis" and "Apply" make this key.
    m_model->updateTranslation(QStringLiteral("CtxdisApply"), QStringLiteral("Whole"));
    m_model->updateTranslation(QStringLiteral("CtxClose"), QStringLiteral("Shut"));
    m_model->updateTranslation(QStringLiteral("Close"), QStringLiteral("Close it"));
    m_model->updateTranslation(QStringLiteral("Menu"), QStringLiteral("The menu"));
    m_model->addDefaultString(QStringLiteral("Cancel"), QStringLiteral("Abort"));
    // Rows without a naming must run on a model that has never seen any block names; loading them
    // here regardless would change the row that expects the block to be removed.
    if (!naming.isEmpty()) {
        m_model->parseFbNames(FbNames, QByteArray(), QString(), 200);
        m_model->setFbNaming(naming);
    }
    m_model->setUserDefinedName(custom);
    m_model->setDebug(debug);

    const QByteArray ctx = context.toUtf8();
    const QByteArray src = source.toUtf8();
    QCOMPARE(m_model->translate(context.isNull() ? nullptr : ctx.constData(), src.constData(), "dis", -1), expected);
}

// A text naming block "a" count times, and a name for it of the given
// length: named while the result stays within 65,535 characters.
void tst_TranslationModel::namedTextIsBounded_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("named");

    // The limit itself is still allowed: 5 times 13,107 is exactly 65,535, while one more
    // character per name gives 65,540.
    QTest::newRow("five names, 65,535 characters") << 5 << 13107 << true;
    QTest::newRow("five names, 65,540 characters") << 5 << 13108 << false;
    // The named text would have 65,535 times 40,000, or 2,621,400,000 characters. That is more
    // than a 32-bit int holds, so a length worked out in int could wrap and pass for a small one.
    QTest::newRow("a longest text of blocks, a long name") << 65535 << 40000 << false;
    // A name of length 0 is present but empty. It still counts as a name, so every block is
    // replaced by nothing and the result is an empty text, with no log entry.
    QTest::newRow("a longest text of blocks, a shorter name") << 65535 << 0 << true;
}

void tst_TranslationModel::namedTextIsBounded()
{
    QFETCH(int, count);
    QFETCH(int, length);
    QFETCH(bool, named);

    // The name is made of N only, so it holds no "a" that could be taken for another block after a
    // replacement.
    const QString name(length, QLatin1Char('N'));
    m_model->parseFbNames("<fbnames><item id=\"a\" IEC=\"" + name.toLatin1() + "\"/></fbnames>", QByteArray(),
                          QString(), 200);
    m_model->setFbNaming(QStringLiteral("IEC"));
    const QString text(count, QLatin1Char('a'));
    m_model->updateHashTranslation(1, text);
    TestLogRecorder log;
    QCOMPARE(m_model->translate("", "HFB:1:a:a"), named ? name.repeated(count) : text);
    // Compares the whole list, not just its size: a refused name leaves the text as it was and is
    // logged exactly once with its key, and an accepted one logs nothing.
    QCOMPARE(log.matching(QStringLiteral("Function-block name not put in")),
             named ? QStringList()
                   : QStringList{QStringLiteral("Function-block name not put in, the text would grow beyond 65535 "
                                                "characters: HFB:1:a:a")});
}

// Three lookups fail to find id 99, but only the last is logged. The first comes before any binary
// is loaded, where missing ids are to be expected, and the second is part of a comma list.
void tst_TranslationModel::notFoundIsLoggedOnlyForWholeKeysOfALoadedBinary()
{
    m_model->updateHashTranslation(12, QStringLiteral("Start"));
    TestLogRecorder log;
    m_model->translate("", "H:99");
    QVERIFY(log.matching(NotFound).isEmpty());

    m_model->languageBinary(binary({{12, QStringLiteral("Start")}}), QByteArray(), QString(), 200);
    QVERIFY(m_model->isBinaryLoaded());
    m_model->translate("", "H:12,H:99");
    QVERIFY(log.matching(NotFound).isEmpty());
    m_model->translate("Ctx", "H:99");
    QCOMPARE(log.matching(NotFound).size(), 1);
    QVERIFY(log.matching(NotFound).first().contains(QLatin1String("H:99")));
}

// The second call changes nothing, so it must not announce a change either: one signal for two
// calls.
void tst_TranslationModel::defaultStringKeepsTheFirst()
{
    QSignalSpy changed(m_model, &TranslationModel::translationChanged);
    m_model->addDefaultString(QStringLiteral("Ok"), QStringLiteral("First"));
    m_model->addDefaultString(QStringLiteral("Ok"), QStringLiteral("Second"));
    QCOMPARE(m_model->translate("", "Ok"), QStringLiteral("First"));
    QCOMPARE(changed.count(), 1);
}

// The highlight swaps matching texts for a single blank and back. It is tested first by id with
// the real timer, then by context with the timer's slot called by hand.
void tst_TranslationModel::highlightBlinks()
{
    m_model->updateHashTranslation(5, QStringLiteral("Five"));
    m_model->highlightTranslation(QStringLiteral("H:5"));
    QSignalSpy changed(m_model, &TranslationModel::translationChanged);
    QVERIFY(changed.wait(2000)); // the timer runs
    const QString first = m_model->translate("Ctx", "H:5");
    // How often the timer fired during the wait is not known, so both phases are accepted here.
    QVERIFY(first == QLatin1String(" ") || first == QLatin1String("Five"));
    // The highlighted key may also be a context; then every text asked for in that context blinks,
    // whatever its id.
    m_model->highlightTranslation(QStringLiteral("Ctx"));
    QStringList seen;
    // Steps the phase directly. No events are processed in this loop, so the timer cannot add a
    // step of its own, and the results must alternate: steps 0 and 2 agree, 0 and 1 differ. Which
    // phase comes first is left open.
    for (int step = 0; step < 4; ++step) {
        QVERIFY(QMetaObject::invokeMethod(m_model, "togleTrHighlight"));
        seen << m_model->translate("Ctx", "H:5");
    }
    QCOMPARE(seen.at(0) == QLatin1String(" "), seen.at(2) == QLatin1String(" "));
    QVERIFY(seen.contains(QStringLiteral(" ")));
    QVERIFY(seen.contains(QStringLiteral("Five")));
    QVERIFY(seen.at(0) != seen.at(1));
    QCOMPARE(m_model->translate("Other", "H:5"), QStringLiteral("Five"));
}

// Stopped in its blank phase, the highlight must not blank every text
// without context: an empty id highlights nothing.
void tst_TranslationModel::stoppedHighlightBlanksNothing()
{
    m_model->updateHashTranslation(5, QStringLiteral("Five"));
    m_model->highlightTranslation(QStringLiteral("H:5"));
    // One step from the start leads into the blank phase, which the next line confirms. Stopping
    // in the visible phase would pass even if the phase were never reset.
    QVERIFY(QMetaObject::invokeMethod(m_model, "togleTrHighlight"));
    QCOMPARE(m_model->translate("", "H:5"), QStringLiteral(" "));
    m_model->highlightTranslation(QString());
    QCOMPARE(m_model->translate("", "H:5"), QStringLiteral("Five"));
    QCOMPARE(m_model->translate("", "Plain"), QStringLiteral("Plain"));
}

// current() is the model constructed last. Deleting an older one leaves it alone, and deleting the
// current one leaves null and not a return to an earlier model. The static format functions read
// from it and fall back to the standard formats without one.
void tst_TranslationModel::currentInstance()
{
    QCOMPARE(TranslationModel::current(), m_model);
    m_model->setIEDDateFormat(QStringLiteral("DD.MM.YYYY"));
    QCOMPARE(TranslationModel::dateFormat(), QStringLiteral("dd.MM.yyyy"));

    auto *newer = new TranslationModel(m_settings);
    QCOMPARE(TranslationModel::current(), newer);
    delete m_model;
    // cleanup() deletes this pointer too, and deleting null does nothing.
    m_model = nullptr;
    QCOMPARE(TranslationModel::current(), newer);
    delete newer;
    QCOMPARE(TranslationModel::current(), nullptr);
    QCOMPARE(TranslationModel::dateFormat(), QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(TranslationModel::timeFormatLong(), QStringLiteral("hh:mm:ss.zzz"));
}

void tst_TranslationModel::languageAndFont_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");

    QTest::newRow("chinese") << "zh-CN-IEC"
                             << "Microsoft YaHei" << 15 << false;
    QTest::newRow("english") << "en-US-ANSI"
                             << "Liberation Sans" << 14 << true;
}

// The language is passed on to the settings with a single signal. The model's font values follow
// the language in any case, but the application's font changes only if the family is installed, so
// the test takes one of two branches depending on the machine.
void tst_TranslationModel::languageAndFont()
{
    QFETCH(QString, language);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);

    QSignalSpy languageChanged(m_settings, &SettingsModel::languageChanged);
    // The application font is shared by the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const QFont before = QGuiApplication::font();
    TestLogRecorder log;
    m_model->setLanguage(language);
    QCOMPARE(m_settings->language(), language);
    QCOMPARE(languageChanged.count(), 1);
    QCOMPARE(m_model->fontFamily(), family);
    QCOMPARE(m_model->fontMinPixelSize(), pixelSize);
    QCOMPARE(m_model->fontBold(), bold);
    if (QFontDatabase().families().contains(family)) {
        QCOMPARE(QGuiApplication::font().family(), family);
        QCOMPARE(QGuiApplication::font().pixelSize(), pixelSize);
    } else {
        // A family that is not installed is reported in the log and the application keeps the font
        // it had.
        QCOMPARE(log.matching(QStringLiteral("is not loaded!!")),
                 QStringList{QStringLiteral("Font %1 is not loaded!!").arg(family)});
        QCOMPARE(QGuiApplication::font(), before);
    }
    QGuiApplication::setFont(before);
}

void tst_TranslationModel::langOfTheCurrentLanguage()
{
    QCOMPARE(m_model->lang(), QString());
    QCOMPARE(m_model->langId(), QString());
    m_settings->setLanguage(QStringLiteral("de-DE"));
    // One name but three ids: names and ids are matched by position. The current de-DE is the
    // second id and there is no second name, so langId() finds it while lang() stays empty.
    invoke("languageListXml",
           "<l><name>English</name><value>en-US-IEC</value>"
           "<value>de-DE</value><value>fr-FR</value></l>");
    // the list did not hold the language: its first id is taken
    QCOMPARE(m_settings->language(), QStringLiteral("de-DE"));
    QCOMPARE(m_model->langId(), QStringLiteral("de-DE"));
    QCOMPARE(m_model->lang(), QString());
    // An id that is not in the list makes both functions fall back to the first entry, which does
    // have a name.
    m_settings->setLanguage(QStringLiteral("xx"));
    QCOMPARE(m_model->langId(), QStringLiteral("en-US-IEC"));
    QCOMPARE(m_model->lang(), QStringLiteral("English"));
}

// Pins the names and their order as the meta object lists them, because QML and setProperty()
// reach them by name and a renamed one would fail only at run time.
void tst_TranslationModel::properties()
{
    const QMetaObject *meta = m_model->metaObject();
    QStringList names;
    // Starting at the offset leaves out what the base classes declare; the signals below are
    // gathered the same way.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    QCOMPARE(names, QStringList({"fontFamily",      "fontMinPixelSize",
                                 "fontBold",        "lang",
                                 "langId",          "upd",
                                 "dateFormat",      "dateFormatShort",
                                 "timeFormat",      "timeFormatShort",
                                 "timeFormatLong",  "languages",
                                 "langIds",         "dateStdFmt",
                                 "dateStdFmtShort", "timeStdFmtLong",
                                 "timeStdFmt",      "timeStdFmtShort",
                                 "debug",           "trLoaded"}));
    QStringList signalNames;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            signalNames << QString::fromLatin1(meta->method(i).name());
    }
    QCOMPARE(signalNames,
             QStringList({"languageListUpdated", "translationChanged", "dateTimerFormatChanged", "stdFmtChanged",
                          "failedToRead"}));

    QSignalSpy changed(m_model, &TranslationModel::translationChanged);
    QVERIFY(m_model->setProperty("debug", true));
    // Setting the value it already has must not emit again, so the count below stays at 1.
    QVERIFY(m_model->setProperty("debug", true));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_model->notFound(), NotFound);
    // The model never calls itself empty, not even here where nothing has been loaded.
    QVERIFY(!m_model->isEmpty());
    QVERIFY(!m_model->trLoaded());
    m_model->updateHashTranslation(1, QStringLiteral("a"));
    // Texts stored by id do not count as a loaded client translation; only the keyed text added
    // next does.
    QVERIFY(!m_model->trLoaded());
    m_model->updateTranslation(QStringLiteral("b"), QStringLiteral("c"));
    QVERIFY(m_model->trLoaded());
    // Takes the third and fourth parts of the key and ignores what follows them; with fewer than
    // four parts the result is empty.
    QCOMPARE(m_model->fbFromHash(QStringLiteral("HFB:7:A:B:C")), QStringLiteral("A:B"));
    QCOMPARE(m_model->fbFromHash(QStringLiteral("HFB:7:A")), QString());
}

void tst_TranslationModel::formats_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    QTest::newRow("date") << "formatedDate" << QStringList{"dd.MM.yyyy", "2026", "12", "21"} << "21.12.2026";
    QTest::newRow("invalid date") << "formatedDate" << QStringList{"yyyy", "2026", "13", "1"} << "";
    // Seconds and milliseconds are not given, so they go from the format together with their
    // separators: h:mm:ss.zzz ap shrinks to h:mm ap, and 14:05 becomes 2:05 pm.
    QTest::newRow("12-hour time, hour and minute only")
        << "formatedTime" << QStringList{"h:mm:ss.zzz ap", "14", "5"} << "2:05 pm";
    QTest::newRow("seconds, no milliseconds")
        << "formatedTime" << QStringList{"hh:mm:ss.zzz", "9", "5", "7"} << "09:05:07";
    QTest::newRow("everything") << "formatedTime" << QStringList{"hh:mm:ss.zzz", "9", "5", "7", "8"} << "09:05:07.008";
    // The attempts named in these rows read the text with ever shorter formats: the full one, then
    // without milliseconds, then without seconds.
    QTest::newRow("hour, full text: first attempt")
        << "hourFromTime" << QStringList{"hh:mm:ss.zzz", "13:14:15.016"} << "13";
    QTest::newRow("hour, no milliseconds: second attempt")
        << "hourFromTime" << QStringList{"hh:mm:ss.zzz", "13:14:15"} << "13";
    QTest::newRow("second, no milliseconds") << "secondFromTime" << QStringList{"hh:mm:ss.zzz", "13:14:15"} << "15";
    QTest::newRow("minute, hours and minutes: third attempt")
        << "minuteFromTime" << QStringList{"hh:mm:ss.zzz", "13:14"} << "14";
    // A readable time that lacks seconds gives 0, while a time that cannot be read at all gives
    // -1. For a date, the unreadable result is 0, as the last row shows, which is no valid day.
    QTest::newRow("second of a text without seconds")
        << "secondFromTime" << QStringList{"hh:mm:ss.zzz", "13:14"} << "0";
    QTest::newRow("unreadable time") << "hourFromTime" << QStringList{"hh:mm", "noon"} << "-1";
    QTest::newRow("year") << "yearFromDate" << QStringList{"dd.MM.yyyy", "21.12.2026"} << "2026";
    // A format without a year cannot yield one, so 1900 stands in unless the caller gives another
    // default.
    QTest::newRow("year without y: default") << "yearFromDate" << QStringList{"MM-dd", "12-21"} << "1900";
    QTest::newRow("year without y: given default") << "yearFromDate" << QStringList{"MM-dd", "12-21", "2030"} << "2030";
    QTest::newRow("month") << "monthFromDate" << QStringList{"MM-dd", "12-21"} << "12";
    QTest::newRow("day") << "dayFromDate" << QStringList{"MM-dd", "12-21"} << "21";
    QTest::newRow("unreadable date") << "dayFromDate" << QStringList{"MM-dd", "soon"} << "0";
}

void tst_TranslationModel::formats()
{
    QFETCH(QString, call);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    // An argument the row leaves out becomes -1, which formatedTime() takes as a part that is not
    // given.
    const auto number = [&](int i) { return arguments.value(i, QStringLiteral("-1")).toInt(); };
    QString result;
    if (call == QLatin1String("formatedDate")) {
        result = m_model->formatedDate(arguments.at(0), number(1), number(2), number(3));
    } else if (call == QLatin1String("formatedTime")) {
        result = m_model->formatedTime(arguments.at(0), number(1), number(2), number(3), number(4));
    } else if (call == QLatin1String("yearFromDate")) {
        // Called directly, and not by name like the functions below, because its third argument is
        // optional and both forms are to be covered.
        result
            = QString::number(arguments.size() > 2 ? m_model->yearFromDate(arguments.at(0), arguments.at(1), number(2))
                                                   : m_model->yearFromDate(arguments.at(0), arguments.at(1)));
    } else {
        int value = 0;
        // The remaining functions share one signature, two strings in and an int out, so the row's
        // name is enough to pick one.
        QVERIFY(QMetaObject::invokeMethod(m_model, call.toLatin1().constData(), Q_RETURN_ARG(int, value),
                                          Q_ARG(QString, arguments.at(0)), Q_ARG(QString, arguments.at(1))));
        result = QString::number(value);
    }
    QCOMPARE(result, expected);
}

void tst_TranslationModel::iedFormats_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("emitted");

    // The signal count follows the formats that really change. Here the long and the short date
    // differ from the standard and 24H is already in force, so 2; with slashes and 12H the two
    // dates and all three times change, so 5.
    QTest::newRow("day first") << "DD.MM.YYYY"
                               << "24H" << QStringList{"dd.MM.yyyy", "dd.MM", "hh:mm:ss", "hh:mm", "hh:mm:ss.zzz"} << 2;
    QTest::newRow("standard again: no signal")
        << "YYYY-MM-DD"
        << "" << QStringList{"yyyy-MM-dd", "MM-dd", "hh:mm:ss", "hh:mm", "hh:mm:ss.zzz"} << 0;
    QTest::newRow("slashes, 12 hours") << "MM/DD/YYYY"
                                       << "12H"
                                       << QStringList{"MM/dd/yyyy", "MM/dd", "h:mm:ss ap", "h:mm ap", "h:mm:ss.zzz ap"}
                                       << 5;
    QTest::newRow("empty") << ""
                           << "" << QStringList{"yyyy-MM-dd", "MM-dd", "hh:mm:ss", "hh:mm", "hh:mm:ss.zzz"} << 0;
}

void tst_TranslationModel::iedFormats()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QStringList, expected);
    QFETCH(int, emitted);

    QSignalSpy changed(m_model, &TranslationModel::dateTimerFormatChanged);
    m_model->setIEDDateFormat(date);
    m_model->setIEDTimeFormat(time);
    QCOMPARE(QStringList({m_model->dateFormat(), m_model->dateFormatShort(), m_model->timeFormat(),
                          m_model->timeFormatShort(), m_model->timeFormatLong()}),
             expected);
    QCOMPARE(changed.count(), emitted);
    // Timestamps use the date format and the long time format, entries 0 and 4 of the expected
    // list, so a change of format reaches translated texts as well.
    QCOMPARE(m_model->translate("", "2026-01-02T03:04:05.006"),
             QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6)).toString(expected.at(0) + " " + expected.at(4)));
}

// The slot's part of reading: the format itself is the reader's.
void tst_TranslationModel::languageBinary_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<bool>("oldKept");

    const Texts two{{12, "Start"}, {13, "Stop"}};
    const QByteArray good = binary(two);
    QTest::newRow("two texts") << good << true << two << false;
    // Losing the last byte damages only the end of the texts. By then the old table is gone and
    // "Start" has been read, so the load counts as failed and yet leaves its first text behind.
    QTest::newRow("cut short in the pool") << good.left(good.size() - 1) << false << Texts{{12, "Start"}} << false;
    // The length is passed because the literal holds a zero inside: 5 characters, the zero and 6
    // more make 12, which leaves out the literal's own closing zero. Reading fails before any text
    // is reached, so the old table stays.
    QTest::newRow("header text 2 without its zero") << QByteArray("first\0second", 12) << false << Texts() << true;
    QTest::newRow("missing document") << QByteArray("xx Cannot open document for: en.bin") << false << Texts() << true;
}

void tst_TranslationModel::languageBinary()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, loaded);
    QFETCH(Texts, texts);
    QFETCH(bool, oldKept);

    // An entry from before the load. Whether it is still found afterwards shows if the old table
    // was replaced.
    m_model->updateHashTranslation(999, QStringLiteral("old"));
    QSignalSpy changed(m_model, &TranslationModel::translationChanged);
    TestLogRecorder log;
    m_model->languageBinary(data, QByteArray(), QStringLiteral("/lang.bin"), 200);

    QCOMPARE(m_model->isBinaryLoaded(), loaded);
    // A failed load sends no change signal, even where it has already replaced the table.
    QCOMPARE(changed.count(), loaded ? 1 : 0);
    QCOMPARE(log.matching(QStringLiteral("Failed to read translation file: /lang.bin")).size(), loaded ? 0 : 1);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        const QByteArray key = "H:" + QByteArray::number(it.key());
        QCOMPARE(m_model->translate("", key.constData()), it.value());
    }
    QCOMPARE(m_model->translate("", "H:999"), oldKept ? QStringLiteral("old") : NotFound);
    // A missing document is recognised by its message and never read as a binary, so it has no
    // unexpected end to report.
    if (!loaded && !data.contains("Cannot open document for:"))
        QVERIFY(!log.matching(QStringLiteral("Unexpected end of file")).isEmpty());
}

void tst_TranslationModel::languageBinaryEdges()
{
    QSignalSpy changed(m_model, &TranslationModel::translationChanged);
    TestLogRecorder log;
    // Empty data is passed over entirely: no error in the log and no signal, unlike data that is
    // merely too short.
    m_model->languageBinary(QByteArray(), QByteArray(), QString(), 200);
    QVERIFY(log.messages().isEmpty());
    QCOMPARE(changed.count(), 0);

    m_model->setDebug(true);
    changed.clear();
    m_model->languageBinary(binary({{1, "x"}}), QByteArray(), QString(), 200);
    QCOMPARE(log.matching(QStringLiteral("Language binary loaded.")).size(), 1);
}

// The failure is announced by a delayed signal and not from within the call, so the count is still
// 0 right after it.
void tst_TranslationModel::failureNoticeComesLater()
{
    QSignalSpy failed(m_model, &TranslationModel::failedToRead);
    m_model->languageBinary("Cannot open document for: x", QByteArray(), QStringLiteral("/x.bin"), 404);
    QCOMPARE(failed.count(), 0);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(failed.wait(10000));
    // The clock starts only after the call, so it can show slightly less than the real delay. The
    // 10 seconds above are just the limit of the wait.
    QVERIFY(elapsed.elapsed() >= 1900);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("/x.bin"));
}

void tst_TranslationModel::languageList_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("updates");

    QTest::newRow("current language listed")
        << QByteArray("<list><lang><name>English</name><value>en-US-IEC</value></lang>"
                      "<lang><name>Deutsch</name><value>de-DE</value></lang></list>")
        << "de-DE" << QStringList{"English", "Deutsch"} << QStringList{"en-US-IEC", "de-DE"} << "de-DE" << 1;
    QTest::newRow("current language not listed: the first")
        << QByteArray("<list><name>English</name><value>en-US-IEC</value></list>") << "fr-FR" << QStringList{"English"}
        << QStringList{"en-US-IEC"} << "en-US-IEC" << 1;
    // Names and ids are collected separately, so two names and one id remain two lists of
    // different length. The blanks around a name belong to it.
    QTest::newRow("counts differ, spaces kept")
        << QByteArray("<list><name> One </name><name>Two</name><value>a</value></list>") << "a"
        << QStringList{" One ", "Two"} << QStringList{"a"} << "a" << 1;
    // A child element discards the text read before it: "lost" goes, while "bold" from inside the
    // child and "kept" after it are joined.
    QTest::newRow("text after a child element only")
        << QByteArray("<list><name>lost<b>bold</b>kept</name><value>a</value></list>") << "a" << QStringList{"boldkept"}
        << QStringList{"a"} << "a" << 1;
    // Without an id there is no language to choose: the names are stored, but the settings stay as
    // they are and no update is announced.
    QTest::newRow("no value: nothing announced")
        << QByteArray("<list><name>x</name></list>") << "a" << QStringList{"x"} << QStringList() << "a" << 0;
    // The mismatched closing tag ends the reading, but the name and id before it are used as if
    // the list were whole, so the language even moves from a to b.
    QTest::newRow("broken: what was read counts") << QByteArray("<list><name>x</name><value>b</value><oops></list>")
                                                  << "a" << QStringList{"x"} << QStringList{"b"} << "b" << 1;
}

void tst_TranslationModel::languageList()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, current);
    QFETCH(QStringList, names);
    QFETCH(QStringList, ids);
    QFETCH(QString, language);
    QFETCH(int, updates);

    // The current language has to be set before the list arrives, since the slot compares the two
    // and changes the setting if the list lacks it.
    m_settings->setLanguage(current);
    QSignalSpy updated(m_model, &TranslationModel::languageListUpdated);
    invoke("languageListXml", document);
    QCOMPARE(m_model->languages(), names);
    QCOMPARE(m_model->langIds(), ids);
    QCOMPARE(m_settings->language(), language);
    QCOMPARE(updated.count(), updates);
}

void tst_TranslationModel::clientTranslation()
{
    QSignalSpy changed(m_model, &TranslationModel::translationChanged);
    // Only elements spelled Item with a capital count, so Close stays untranslated. Apply appears
    // twice and the later text wins, and the whole document sends one signal.
    invoke("clientTranslation",
           "<t><Item id=\"Apply\" tr=\"Anwenden\"/><item id=\"Close\" tr=\"x\"/>"
           "<Item id=\"Apply\" tr=\"Übernehmen\"/><Item tr=\"no id\"/></t>");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_model->translate("Other", "Apply"), QStringLiteral("Übernehmen"));
    QCOMPARE(m_model->translate("Other", "Close"), QStringLiteral("Close"));

    TestLogRecorder log;
    // A missing document is reported in the log but leaves the loaded texts untouched.
    invoke("clientTranslation", "Cannot open document for: tr.xml", QStringLiteral("/tr"));
    QCOMPARE(m_model->translate("Other", "Apply"), QStringLiteral("Übernehmen"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(log.matching(QStringLiteral("Failed to read translation file: /tr")).size(), 1);

    log.clear();
    // A document that breaks off has already replaced the table: Ok, read before the fault, is
    // found, and Apply from the earlier document falls back to its source. No change is signalled,
    // so the count stays at 1.
    invoke("clientTranslation", "<t><Item id=\"Ok\" tr=\"Gut\"/><broken", QStringLiteral("/tr"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_model->translate("Other", "Ok"), QStringLiteral("Gut"));
    QCOMPARE(m_model->translate("Other", "Apply"), QStringLiteral("Apply"));
    QCOMPARE(log.matching(QStringLiteral("Parse error at line")).size(), 1);
    QCOMPARE(log.matching(QStringLiteral("Parsing file failed")).size(), 1);
    QCOMPARE(log.matching(QStringLiteral("Failed to read translation file: /tr")).size(), 1);
}

// The naming and the switch for the user's own names are set before any names exist, and must take
// effect as soon as the document arrives.
void tst_TranslationModel::fbNamesReplacesTheTables()
{
    m_model->updateHashTranslation(7, QStringLiteral("XYZ1 alarm"));
    m_model->setFbNaming(QStringLiteral("ANSI"));
    m_model->setUserDefinedName(true);
    m_model->parseFbNames(FbNames, QByteArray(), QString(), 200);
    QCOMPARE(m_model->translate("", "HFB:7:XYZ1:XYZ1"), QStringLiteral("Mine alarm"));

    // A later document replaces the earlier one whole; the selection stays.
    QSignalSpy changed(m_model, &TranslationModel::translationChanged);
    // Names are unescaped twice, once by the XML reader and once by the model. For XYZ2,
    // &amp;amp;lt; becomes &amp;lt; and then &lt;, and must not go on to a third round. The
    // capitalised Item is ignored here, so its CUSTOM name does not hide the ANSI one.
    m_model->parseFbNames("<f><item id=\"XYZ1\" ANSI=\"&amp;lt;A&amp;amp;B&amp;gt;\"/><Item id=\"XYZ1\" "
                          "CUSTOM=\"no\"/><item ANSI=\"anonymous\"/><item id=\"XYZ9\"/>"
                          "<item id=\"XYZ2\" ANSI=\"&amp;amp;lt;\"/></f>",
                          QByteArray(), QString(), 200);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_model->translate("", "HFB:7:XYZ1:XYZ1"), QStringLiteral("<A&B> alarm"));
    m_model->updateHashTranslation(8, QStringLiteral("XYZ2"));
    QCOMPARE(m_model->translate("", "HFB:8:XYZ2:XYZ2"), QStringLiteral("&lt;"));
    m_model->setUserDefinedName(false);
    m_model->setFbNaming(QStringLiteral("IEC"));
    // The first document had an IEC name for XYZ1 and this one has none. The unchanged text shows
    // that nothing of the earlier table is left.
    QCOMPARE(m_model->translate("", "HFB:7:XYZ1:XYZ1"), QStringLiteral("XYZ1 alarm"));
}

// Documents from outside: too deep for the recursive reader, or expanding
// entities without end. Each is refused, and the model stays usable.
void tst_TranslationModel::hostileDocuments_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QByteArray>("document");

    // Well-formed but 100,000 levels deep. The entry after the nesting would be found by a reader
    // that skipped the depth and went on, which the test would notice as a translated x.
    const QByteArray deep = "<r>" + nestedXml("a", 100000) + "<Item id=\"x\" tr=\"y\"/></r>";
    // Each entity names the one before it ten times, so the ninth stands for 10 to the power of 9
    // copies of three characters, about 3 GB from a document of well under a kilobyte per entity.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" + ("&l" + QByteArray::number(i - 1) + ";").repeated(10)
            + "\">";
    // The large entity is placed in both spellings of the item and in the name and value elements,
    // so each of the three slots meets it in something it reads.
    laughs += "]><r><item id=\"x\" ANSI=\"&l9;\"/><Item id=\"x\" tr=\"&l9;\"/><name>&l9;</name><value>&l9;</value></r>";
    // Not well-formed, which the reader tolerates while it recurses.
    const QByteArray deepAfterFault = "<r>\x01" + QByteArray("<a>").repeated(30000);
    // The depth appears only on expansion: one entity opens 1,000 elements and is used 30 times,
    // giving 30,000 levels, while the document's own text shows hardly any nesting.
    const QByteArray deepByEntity = "<!DOCTYPE r [<!ENTITY e \"" + QByteArray("<a>").repeated(1000) + "\">]><r>"
        + QByteArray("&e;").repeated(30) + "</r>";
    // Every document goes to every slot, because each slot has to refuse it on its own.
    for (const char *slot : {"languageListXml", "clientTranslation", "parseFbNames"}) {
        QTest::addRow("%s, deep", slot) << QByteArray(slot) << deep;
        QTest::addRow("%s, deep after a fault", slot) << QByteArray(slot) << deepAfterFault;
        QTest::addRow("%s, deep by entity", slot) << QByteArray(slot) << deepByEntity;
        QTest::addRow("%s, entity expansion", slot) << QByteArray(slot) << laughs;
    }
}

void tst_TranslationModel::hostileDocuments()
{
    QFETCH(QByteArray, slot);
    QFETCH(QByteArray, document);

    TestLogRecorder log;
    invoke(slot.constData(), document);
    QVERIFY(!log.matching(QStringLiteral("Parse error")).isEmpty());
    // The source coming back unchanged shows that no text for x was taken from the document, and
    // that lookups still work after the refusal.
    QCOMPARE(m_model->translate("", "x"), QStringLiteral("x"));
    QVERIFY(m_model->langIds().isEmpty());
}

// Needs the variant with a GUI application, since languageAndFont() uses the font database and the
// application font.
QTEST_MAIN(tst_TranslationModel)
#include "tst_TranslationModel.moc"
