#include "DataAccess/DataRequester.h"
#include "DataAccess/ServerConnection.h"

#include "TestDeviceServer.h"
#include "TestHome.h"
#include "TestLogRecorder.h"
#include "TestSelfSignedPair.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using Call = std::function<void(DataRequester &)>;
// QtTest keeps table cells as QVariant, so the function type must be known to the meta-type system
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Call)

class tst_DataRequester : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest runs this after each test function and, for the table-driven ones, after each row.
    void cleanup();

    void slotOrder();
    // QtTest pairs this with the function of the same name without the suffix: it fills the table
    // once, then that function runs once for each row.
    void catalogue_data();
    void catalogue();
    void refusals_data();
    void refusals();
    void replyForwardedUntouched();
    void eachRequesterGetsItsOwnReply();
    void emptyRequestSendsNothing();
    void repliesLoggedWithDebugIn();
    void signalsRelayed();
    void pollingWithoutRequest();
    void pollingResendsStoredRequest();
    void requestStopsPolling();

private:
    TestHome m_home;
    // Shared by the tests, so answers and recorded requests would carry over from one to the next
    // without cleanup().
    TestDeviceServer m_server;
    // Created in initTestCase() rather than with the object, so that a failure to make the pair
    // can be reported by a check there.
    std::unique_ptr<TestSelfSignedPair> m_clientPair;
    // The instance handed out by ServerConnection::instance(), not owned here. Requesters are
    // never given it explicitly, yet what is set on it here applies to their traffic.
    ServerConnection *m_connection = nullptr;
};

// The steps depend on each other: the server must listen before its address can be asked for, and
// the certificate, the key and the answer to untrustedCert must be in place before setHost() names
// the server. A failed check here makes QtTest leave out the test functions.
void tst_DataRequester::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY2(m_server.start(), qPrintable(m_server.startError()));
    m_clientPair.reset(new TestSelfSignedPair(QStringLiteral("tavi-test-client")));
    QVERIFY2(m_clientPair->isValid(), qPrintable(m_clientPair->errorString()));
    // Read once, when the connection is made: every reply of this run is logged.
    qputenv("DEBUG_IN_DATA", "1");
    m_connection = ServerConnection::instance();
    m_connection->setClientCert(m_clientPair->certificate(), m_clientPair->key());
    // Accepts the server's certificate without a user. The connection must exist before setHost(),
    // or a signal raised while connecting could find no receiver.
    connect(m_connection, &ServerConnection::untrustedCert, m_connection, &ServerConnection::trustCertificate);
    m_connection->setHost(m_server.hostAndPort());
    // Connecting needs the event loop, which this macro keeps running for up to ten seconds. The
    // tests rely on the connection being up when they start.
    QTRY_VERIFY_WITH_TIMEOUT(m_connection->isConnected(), 10000);
}

// Drops answers set for one test so that the next gets the server's defaults, and empties the
// request record. catalogue() waits for a record of exactly one request, which an entry left by an
// earlier row would upset.
void tst_DataRequester::cleanup()
{
    m_server.clearAnswers();
    m_server.clearReceived();
}

// Stand-ins for the requester rely on the slot order, default-argument forms included.
void tst_DataRequester::slotOrder()
{
    const QMetaObject &meta = DataRequester::staticMetaObject;
    QByteArrayList signatures;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Slot)
            signatures.append(meta.method(i).methodSignature());
    }
    QCOMPARE(signatures.size(), 84);
    QCOMPARE(signatures.first(), QByteArray("requestBootLoaderMode()"));
    QCOMPARE(signatures.mid(9, 2),
             (QByteArrayList{"requestEventList(qulonglong,int)", "requestEventList(qulonglong)"}));
    QCOMPARE(signatures.mid(12, 2), (QByteArrayList{"requestFaultList(qulonglong)", "requestFaultList()"}));
    QCOMPARE(signatures.mid(69, 2), (QByteArrayList{"requestIOCardsForceOff(int,int)", "requestIOCardsForceOff()"}));
    QCOMPARE(signatures.mid(76),
             (QByteArrayList{"uploadFile(QString,QByteArray,QString,QString)", "requestDataDumpFlags()",
                             "requestDataDump(uint)", "requestDataLog(QStringList,QStringList)",
                             "requestDataLog(QStringList)", "requestDataLog()", "startPolling(int)", "stopPolling()"}));
}

void tst_DataRequester::catalogue_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("bodyPart");

    const auto get = [](const char *name, Call call, const QString &url) {
        QTest::newRow(name) << call << QByteArray("GET") << url << QByteArray();
    };
    const auto post = [](const char *name, Call call, const QString &url) {
        QTest::newRow(name) << call << QByteArray("POST") << url << QByteArray();
    };
    // Meta-object clones of default arguments are reached by name, as a connection would.
    const auto invoke
        = [](const char *slot) { return [slot](DataRequester &r) { QVERIFY(QMetaObject::invokeMethod(&r, slot)); }; };

    // A table: one request a line, the lambda between the name and the URL.
    // clang-format off
    post("boot loader mode", [](DataRequester &r) { r.requestBootLoaderMode(); }, "/cgi/boot");
    post("warm reboot", [](DataRequester &r) { r.requestWarmReboot(); }, "/cgi/boot?warm");
    post("login encodes space and ampersand", [](DataRequester &r) { r.requestLogin("an user", "p&ss w"); },
         "/cgi/rbac/hmilogin?username=an%20user&password=p%26ss%20w");
    post("login encodes UTF-8, keeps unreserved",
         [](DataRequester &r) { r.requestLogin(QString::fromUtf8("j\xc3\xb6rg"), "A-z_0.9~"); },
         "/cgi/rbac/hmilogin?username=j%C3%B6rg&password=A-z_0.9~");
    post("change password, placeholder in a value stays",
         [](DataRequester &r) { r.requestChangePass("u", "old pw", "n%1"); },
         "/cgi/rbac/login?username=u&password=old%20pw&newPassword=n%251");
    get("role list", [](DataRequester &r) { r.requestRoleList(); }, "/cgi/rbac/roles");
    get("set negative role", [](DataRequester &r) { r.requestSetRole(-2); }, "/cgi/rbac/roles?cmd=set&id=-2");
    get("logout", [](DataRequester &r) { r.requestLogout(); }, "/cgi/rbac/logout");
    post("otp keeps space raw", [](DataRequester &r) { r.requestOtp("an user"); },
         "/cgi/otp?cmd=get&username=an user");
    post("otp clear puts the value first", [](DataRequester &r) { r.requestOtpClear("user", "1234"); },
         "/cgi/otp?cmd=clear&value=1234&username=user");
    get("event list from zero ignores the amount", [](DataRequester &r) { r.requestEventList(0, 50); },
        "/cgi/eventex?cmd=read");
    get("event list from an id", [](DataRequester &r) { r.requestEventList(1234, 50); },
        "/cgi/eventex?cmd=read&id=1234&amount=50");
    get("event list from a 64-bit id",
        [](DataRequester &r) { r.requestEventList(Q_UINT64_C(12345678901234567890), 7); },
        "/cgi/eventex?cmd=read&id=12345678901234567890&amount=7");
    get("event list since an id", [](DataRequester &r) { r.requestEventList(qulonglong(99)); },
        "/cgi/eventex?cmd=read&lastId=99");
    get("possible events", [](DataRequester &r) { r.requestPossibleEvents(); }, "/cgi/eventex?cmd=all");
    get("fault list from zero", [](DataRequester &r) { r.requestFaultList(0); }, "/cgi/faultlist?id=0");
    get("fault list from all ones", [](DataRequester &r) { r.requestFaultList(~Q_UINT64_C(0)); },
        "/cgi/faultlist");
    get("fault list default", invoke("requestFaultList"), "/cgi/faultlist");
    get("alarm list", [](DataRequester &r) { r.requestAlarmList(); }, "/cgi/alarmlist?cmd=read");
    get("status LEDs", [](DataRequester &r) { r.requestStatusLEDs(); }, "/cgi/alarm?cmd=statusleds");
    get("clear two alarms", [](DataRequester &r) { r.requestClearAlarms({3, 7}); },
        "/cgi/alarmlist?cmd=ack&id=3&id=7");
    get("clear no alarms", [](DataRequester &r) { r.requestClearAlarms({}); }, "/cgi/alarmlist?cmd=ack");
    get("alarm LED list", [](DataRequester &r) { r.requestAlarmLEDList(); }, "/cgi/alarm?cmd=alarmleds");
    get("clear alarm LEDs", [](DataRequester &r) { r.requestClearAlarmLEDs(); }, "/cgi/alarm?cmd=clear");
    get("ErHa list", [](DataRequester &r) { r.requestErHaList(); }, "/cgi/erha");
    get("menu", [](DataRequester &r) { r.requestMenu(); }, "/cgi/menu");
    get("config menu nodes", [](DataRequester &r) { r.requestConfigMenuNodes(); }, "/cgi/confnodes");
    get("parameter page",
        [](DataRequester &r) { QVERIFY(r.requestParameterPage("content_parameter.html?pmenu=130")); },
        "/cgi/parameterex?cmd=read&pmenu=130");
    get("clear page maps to a parameter read",
        [](DataRequester &r) { QVERIFY(r.requestParameterPage("content_clear.html?pmenu=12")); },
        "/cgi/parameterex?cmd=read&pmenu=12");
    get("parameter ids", [](DataRequester &r) { r.requestParameterListId({"a", "b"}); },
        "/cgi/parameterex?cmd=read&id=a&id=b");
    get("parameter idn", [](DataRequester &r) { r.requestParameterListIdN({"a", "b"}); },
        "/cgi/parameterex?cmd=read&idn=a&idn=b");
    get("control status", [](DataRequester &r) { r.requestControlStatus({"c1", "c2"}); },
        "/cgi/controlex?status=c1&status=c2");
    get("control select", [](DataRequester &r) { r.requestControlSelect("CB1", 1); },
        "/cgi/controlex?select=CB1&cmd=1");
    get("control select is filled chained", [](DataRequester &r) { r.requestControlSelect("a%1", 3); },
        "/cgi/controlex?select=a3&cmd=%2");
    get("control operate", [](DataRequester &r) { r.requestControlOperate("CB1", 0); },
        "/cgi/controlex?operate=CB1&cmd=0");
    get("close predict", [](DataRequester &r) { r.requestClosePredict("CB1"); }, "/cgi/controlex?predict=CB1");
    get("close activate", [](DataRequester &r) { r.requestCloseActivate("CB1"); },
        "/cgi/controlex?activate=CB1");
    get("control cancel", [](DataRequester &r) { r.requestControlCancel("CB1"); }, "/cgi/controlex?cancel=CB1");
    get("control write", [](DataRequester &r) { r.requestControlWrite("CB1", 2); },
        "/cgi/controlex?write=CB1&cmd=2");
    get("LR list", [](DataRequester &r) { r.requestLRList(); }, "/cgi/lr");
    get("set LR state encodes", [](DataRequester &r) { r.requestSetLRState("local remote"); },
        "/cgi/lr?lrState=local%20remote");
    get("client translations", [](DataRequester &r) { r.requestClientTranslations("de-DE"); },
        "/config/language/client_de-DE.xml");
    get("language binary", [](DataRequester &r) { r.requestLanguageBinary("en-US-IEC"); }, "/en-US-IEC.bin");
    get("language list", [](DataRequester &r) { r.requestLanguageList(); },
        "/cgi/language?cmd=get&lang=xhmiall");
    get("fb names", [](DataRequester &r) { r.requestFbNames(); }, "/cgi/fbnames");
    get("status active", [](DataRequester &r) { r.requestStatus(true); }, "/cgi/status?isActive=true");
    get("status inactive", [](DataRequester &r) { r.requestStatus(false); }, "/cgi/status?isActive=false");
    get("paired status, least", [](DataRequester &r) { r.requestStatusPaired(true, false, false, ""); },
        "/cgi/status?isActive=true&hmiWakeup=false");
    get("paired status, all",
        [](DataRequester &r) { r.requestStatusPaired(false, true, true, "10.0.0.5"); },
        "/cgi/status?isActive=false&homeButton=true&hmiWakeup=true&ip=10.0.0.5");
    get("cancel firmware update", [](DataRequester &r) { r.requestCancelFwUpdate(); },
        "/cgi/status?cancel=true");
    get("select setting group", [](DataRequester &r) { r.requestSetSelectedSG(2); },
        "/cgi/parameterex?cmd=setSG&id=2");
    get("copy setting group", [](DataRequester &r) { r.requestCopySG(1, 3); },
        "/cgi/parameterex?cmd=copySG&1=3");
    get("reserve write", [](DataRequester &r) { r.requestReserveWrite(); }, "/cgi/parameterex?cmd=reserve");
    get("write value encodes only the value", [](DataRequester &r) { r.requestWriteValue("P1", "a b&c"); },
        "/cgi/parameterex?cmd=write&P1=a%20b%26c");
    get("write value is filled in one step", [](DataRequester &r) { r.requestWriteValue("P%2", "v"); },
        "/cgi/parameterex?cmd=write&P%2=v");
    get("write AFL test value", [](DataRequester &r) { r.requestWriteAFLTestValue("P1", "1.5"); },
        "/cgi/parameterex?cmd=write&test=afl&P1=1.5");
    get("write protocol test value", [](DataRequester &r) { r.requestWriteProtocolTestValue("P1", "x/y"); },
        "/cgi/parameterex?cmd=write&test=protocol&P1=x%2Fy");
    get("commit", [](DataRequester &r) { r.requestCommit(true); }, "/cgi/parameterex?cmd=commit");
    get("reject", [](DataRequester &r) { r.requestCommit(false); }, "/cgi/parameterex?cmd=reject");
    get("restore AFL tests", [](DataRequester &r) { r.requestRestoreAFLTests(); },
        "/cgi/parameterex?cmd=restore&test=afl");
    get("restore protocol tests", [](DataRequester &r) { r.requestRestoreProtocolTests(); },
        "/cgi/parameterex?cmd=restore&test=protocol");
    get("HMI pair update write, raw",
        [](DataRequester &r) { r.requestHmiPairUpdateWrite({"k1", "k2"}, {"v 1", "v2"}); },
        "/cgi/hmipairupdate?cmd=write&k1=v 1&k2=v2");
    get("HMI pair update list", [](DataRequester &r) { r.requestHmiPairUpdateList(); }, "/cgi/hmipairupdate");
    get("disturbance list", [](DataRequester &r) { r.requestDisturbanceList(); }, "/cgi/drecex?cmd=read");
    get("disturbance trigger", [](DataRequester &r) { r.requestDisturbanceTrig(); },
        "/cgi/disturbance?cmd=trig");
    get("disturbance clear", [](DataRequester &r) { r.requestDisturbanceClear(); },
        "/cgi/disturbance?cmd=clear");
    get("disturbance delete two", [](DataRequester &r) { r.requestDisturbanceDelete({"a", "b"}); },
        "/cgi/disturbance?cmd=delete&items=a,b");
    get("disturbance delete none", [](DataRequester &r) { r.requestDisturbanceDelete({}); },
        "/cgi/disturbance?cmd=delete&items=");
    get("load profile list", [](DataRequester &r) { r.requestLoadProfileList(); }, "/cgi/lprec?cmd=read");
    get("any url", [](DataRequester &r) { r.requestURL("/any/path?x=%41"); }, "/any/path?x=%41");
    get("SLD pages", [](DataRequester &r) { r.requestSLDPages(); }, "/config/sld/sldpages.xml");
    get("SLD symbols", [](DataRequester &r) { r.requestSLDSymbols(); }, "/config/sld/sldsymbols.xml");
    get("home pages", [](DataRequester &r) { r.requestHomePages(); }, "/cgi/pages");
    get("fault record list", [](DataRequester &r) { r.requestFaultRecordList(); },
        "/cgi/faultrecordex?cmd=all");
    get("fault record clear", [](DataRequester &r) { r.requestFaultRecordClear(); },
        "/cgi/faultrecordex?cmd=clear");
    get("fault record", [](DataRequester &r) { r.requestFaultRecord(17); }, "/cgi/faultrecordex?cmd=read&id=17");
    get("dynamic data", [](DataRequester &r) { r.requestDynData("?id=5"); }, "/cgi/dyn?id=5");
    get("resource", [](DataRequester &r) { r.requestResource("img/a.png"); }, "/cgi/pages/res/img/a.png");
    get("function list", [](DataRequester &r) { r.requestFuncList(); }, "/cgi/funclist");
    get("IO cards", [](DataRequester &r) { r.requestIOCards(); }, "/cgi/io");
    get("IO force in seconds", [](DataRequester &r) { r.requestIOCardsForce(2, 5, "1.5", true); },
        "/cgi/io?force=on&slot=2&ch=5&val=1.5&unit=sec");
    get("IO force", [](DataRequester &r) { r.requestIOCardsForce(2, 5, "1", false); },
        "/cgi/io?force=on&slot=2&ch=5&val=1");
    get("IO force off one channel", [](DataRequester &r) { r.requestIOCardsForceOff(2, 5); },
        "/cgi/io?force=off&slot=2&ch=5");
    get("IO force off all", [](DataRequester &r) { r.requestIOCardsForceOff(); }, "/cgi/io?force=off");
    get("GOOSE subscribe", [](DataRequester &r) { r.requestGooseSubscribe(); }, "/cgi/commlist?goosesub");
    get("GOOSE publish", [](DataRequester &r) { r.requestGoosePublish(); }, "/cgi/commlist?goosepub");
    get("SMV subscribe", [](DataRequester &r) { r.requestSmvSubscribe(); }, "/cgi/commlist?smvsub");
    get("SMV publish", [](DataRequester &r) { r.requestSmvPublish(); }, "/cgi/commlist?smvpub");
    get("graphs", [](DataRequester &r) { r.requestGraphs(); }, "/config/characteristics.xml");
    QTest::newRow("upload file")
        << Call([](DataRequester &r) {
               r.uploadFile("/cgi/upload", QByteArrayLiteral("pay\0load"), "file", "a.bin");
           })
        << QByteArray("POST") << QStringLiteral("/cgi/upload")
        << QByteArrayLiteral("name=\"file\"; filename=\"a.bin\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\npay\0load\r\n");
    get("data dump flags", [](DataRequester &r) { r.requestDataDumpFlags(); }, "/cgi/datadump?cmd=status");
    get("data dump, all 32 bits", [](DataRequester &r) { r.requestDataDump(0xFFFFFFFFu); },
        "/cgi/datadump?items=4294967295");
    get("data log write", [](DataRequester &r) { r.requestDataLog({"a", "b"}, {"1", "2"}); },
        "/cgi/datalogger?cmd=write&a=1&b=2");
    get("data log, one empty list", [](DataRequester &r) {
            QVERIFY(QMetaObject::invokeMethod(&r, "requestDataLog", Q_ARG(QStringList, QStringList())));
        }, "/cgi/datalogger");
    get("data log read", invoke("requestDataLog"), "/cgi/datalogger");
    // clang-format on
}

// Checks one row in both directions: what the server received, then what the requester reported.
void tst_DataRequester::catalogue()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, url);
    QFETCH(QByteArray, bodyPart);

    DataRequester requester;
    // The spy has to be attached before the call, since it records only what is emitted later.
    QSignalSpy replies(&requester, &DataRequester::replyData);
    call(requester);
    QTRY_COMPARE(m_server.received().size(), 1);
    const QList<TestDeviceServer::Request> received = m_server.received();
    // Compares the whole request line, for example "GET /cgi/menu HTTP/1.1", so a different order
    // of query fields or another escaping fails the row.
    QCOMPARE(received.at(0).requestLine, method + ' ' + url.toUtf8() + " HTTP/1.1");
    if (bodyPart.isEmpty())
        QCOMPARE(received.at(0).body, QByteArray());
    else
        QVERIFY2(received.at(0).body.contains(bodyPart), received.at(0).body.constData());
    // Waiting for the reply also keeps the row from ending with its request still under way on the
    // shared connection.
    QTRY_COMPARE(replies.size(), 1);
    // The arguments of replyData are the body, the response head, the URL and the result code, in
    // that order. The URL must be the one from the table, which lets a receiver recognise its
    // request by it.
    QCOMPARE(replies.at(0).at(2).toString(), url);
    QCOMPARE(replies.at(0).at(3).toInt(), int(ServerConnection::ALL_OK));
}

void tst_DataRequester::refusals_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("record");

    QTest::newRow("page of another letter case")
        << Call([](DataRequester &r) { QVERIFY(!r.requestParameterPage("Content_parameter.html?pmenu=12")); })
        << int(QtDebugMsg) << "Not a parameter or clear page: Content_parameter.html?pmenu=12";
    QTest::newRow("page of another kind")
        << Call([](DataRequester &r) { QVERIFY(!r.requestParameterPage("content_event.html")); }) << int(QtDebugMsg)
        << "Not a parameter or clear page: content_event.html";
    QTest::newRow("no parameter ids") << Call([](DataRequester &r) { r.requestParameterListId({}); }) << int(QtDebugMsg)
                                      << QString();
    QTest::newRow("no parameter idn") << Call([](DataRequester &r) { r.requestParameterListIdN({}); })
                                      << int(QtDebugMsg) << QString();
    QTest::newRow("no controls") << Call([](DataRequester &r) { r.requestControlStatus({}); }) << int(QtDebugMsg)
                                 << QString();
    QTest::newRow("more keys than values") << Call([](DataRequester &r) {
        r.requestHmiPairUpdateWrite({"a", "b", "c"}, {"1", "2"});
    }) << int(QtDebugMsg) << "3 != 2";
    QTest::newRow("no pairs") << Call([](DataRequester &r) { r.requestHmiPairUpdateWrite({}, {}); }) << int(QtDebugMsg)
                              << "nothing to write";
    QTest::newRow("data log with unequal lists") << Call([](DataRequester &r) {
        r.requestDataLog({"a"}, {"1", "2"});
    }) << int(QtWarningMsg) << "ids.count() != values.count() !!!";
    QTest::newRow("data log with ids only") << Call([](DataRequester &r) { r.requestDataLog({"a"}); })
                                            << int(QtWarningMsg) << "ids.count() != values.count() !!!";
}

// A refusal sends nothing and leaves the stored request and its poll running.
void tst_DataRequester::refusals()
{
    QFETCH(Call, call);
    QFETCH(int, type);
    QFETCH(QString, record);

    DataRequester requester;
    QSignalSpy replies(&requester, &DataRequester::replyData);
    // Gives the requester a stored request, which a refused call must not disturb.
    requester.requestMenu();
    QTRY_COMPARE(replies.size(), 1);
    // At an interval of a minute the poll is active but does not fire during the test, so it adds
    // no request to those counted at the end.
    QVERIFY(requester.startPolling(60000));

    // Started only after the menu reply has arrived, because replies are logged in this run and
    // would break the check for an empty log.
    TestLogRecorder log;
    // Must be announced before the call. QtTest also fails the test if the announced message never
    // comes, so this checks the type and the text.
    if (!record.isEmpty())
        QTest::ignoreMessage(QtMsgType(type), qPrintable(record));
    call(requester);
    if (record.isEmpty())
        QCOMPARE(log.messages(), QStringList());
    // True only if a poll was still active, which shows that the refusal did not end it. An
    // accepted request would have, see requestStopsPolling().
    QVERIFY(requester.stopPolling());

    // Gives the test something to wait for. Had the refused call sent a request, it would show up
    // in the list of targets beside these two.
    requester.requestFbNames();
    QTRY_COMPARE(replies.size(), 2);
    QCOMPARE(m_server.receivedTargets(), (QByteArrayList{"/cgi/menu", "/cgi/fbnames"}));
}

// An error status must reach the receiver as a normal reply with its body and head intact, and
// only the result code tells it apart.
void tst_DataRequester::replyForwardedUntouched()
{
    const QByteArray answer = TestDeviceServer::response(404, "no\0body", {"X-Extra: 1"});
    m_server.setAnswer("/cgi/menu", {answer});
    DataRequester requester;
    QSignalSpy replies(&requester, &DataRequester::replyData);
    requester.requestMenu();
    QTRY_COMPARE(replies.size(), 1);
    // The four added bytes are the blank line that ends the head, so it belongs to the head and
    // the body starts right behind it.
    const int headLength = answer.indexOf("\r\n\r\n") + 4;
    QCOMPARE(replies.at(0).at(0).toByteArray(), answer.mid(headLength));
    QCOMPARE(replies.at(0).at(1).toByteArray(), answer.left(headLength));
    QCOMPARE(replies.at(0).at(2).toString(), QStringLiteral("/cgi/menu"));
    QCOMPARE(replies.at(0).at(3).toInt(), int(ServerConnection::ErrorNotFound));
}

// Both requesters ask for the same URL over one connection, so a reply cannot be assigned by its
// URL alone. Each must get the replies to its own requests and no others: two for the first, one
// for the second.
void tst_DataRequester::eachRequesterGetsItsOwnReply()
{
    m_server.setAnswer("/cgi/menu", {TestDeviceServer::response(200, "menu")});
    DataRequester first;
    DataRequester second;
    QSignalSpy firstReplies(&first, &DataRequester::replyData);
    QSignalSpy secondReplies(&second, &DataRequester::replyData);
    first.requestMenu();
    second.requestMenu();
    first.requestFbNames();
    QTRY_COMPARE(firstReplies.size(), 2);
    QTRY_COMPARE(secondReplies.size(), 1);
    // The replies of one requester come in the order of its requests.
    QCOMPARE(firstReplies.at(0).at(2).toString(), QStringLiteral("/cgi/menu"));
    QCOMPARE(firstReplies.at(1).at(2).toString(), QStringLiteral("/cgi/fbnames"));
    QCOMPARE(secondReplies.at(0).at(0).toByteArray(), QByteArray("menu"));
}

void tst_DataRequester::emptyRequestSendsNothing()
{
    DataRequester requester;
    QSignalSpy replies(&requester, &DataRequester::replyData);
    // An announcement covers a single message, so it is repeated before the second call.
    QTest::ignoreMessage(QtDebugMsg, "Empty request!!!");
    requester.requestURL(QString());
    QTest::ignoreMessage(QtDebugMsg, "Empty request!!!");
    requester.uploadFile(QString(), "data", "file", "a.bin");
    // The one valid request marks the end of the wait: once its reply is in, the server must have
    // seen nothing else.
    requester.requestMenu();
    QTRY_COMPARE(replies.size(), 1);
    QCOMPARE(m_server.receivedTargets(), QByteArrayList{"/cgi/menu"});
}

// Works only because initTestCase() sets DEBUG_IN_DATA before the connection is made.
void tst_DataRequester::repliesLoggedWithDebugIn()
{
    DataRequester requester;
    QSignalSpy replies(&requester, &DataRequester::replyData);
    TestLogRecorder log;
    requester.requestMenu();
    QTRY_COMPARE(replies.size(), 1);
    const QStringList records = log.matching(QStringLiteral("RESP ("));
    QCOMPARE(records.size(), 1);
    // The time taken differs from run to run, so only the text after the number is compared.
    QVERIFY2(records.at(0).contains(QStringLiteral("ms /cgi/menu queue: 0")), qPrintable(records.at(0)));
}

// Setting the same host again is enough to make the connection drop and come back, which the
// requester must pass on.
void tst_DataRequester::signalsRelayed()
{
    DataRequester requester;
    // Read through the property system, so the test also fails if the property is not declared: an
    // unknown name gives an invalid value, which converts to false.
    QVERIFY(requester.property("isConnected").toBool());
    QSignalSpy serverChanged(&requester, &DataRequester::serverChanged);
    QSignalSpy stateChanged(&requester, &DataRequester::connectionStateChanged);
    m_connection->setHost(m_server.hostAndPort());
    // Checked without running the event loop in between, so the signals and the lost connection
    // must take effect within setHost() itself.
    QCOMPARE(serverChanged.count(), 1);
    QVERIFY(stateChanged.count() > 0);
    QVERIFY(!requester.isConnected());
    // Besides checking the return of the connection, this leaves it usable for the tests that
    // follow.
    QTRY_VERIFY_WITH_TIMEOUT(requester.isConnected(), 10000);
}

// Polling may start with nothing stored: each tick then logs the message for an empty request and
// sends nothing.
void tst_DataRequester::pollingWithoutRequest()
{
    DataRequester requester;
    TestLogRecorder log;
    QVERIFY(requester.startPolling(20));
    QTRY_VERIFY(log.matching(QStringLiteral("Empty request!!!")).size() >= 2);
    // A second start is refused while a poll runs. Had it replaced the interval with 100 seconds,
    // the two further ticks awaited below would not come before the wait runs out.
    QVERIFY(!requester.startPolling(100000));
    // Still ticking at the first interval.
    const int ticks = log.matching(QStringLiteral("Empty request!!!")).size();
    QTRY_VERIFY(log.matching(QStringLiteral("Empty request!!!")).size() >= ticks + 2);
    QVERIFY(requester.stopPolling());
    // The result says whether there was a poll to stop, so a second stop returns false.
    QVERIFY(!requester.stopPolling());
    QCOMPARE(m_server.received().size(), 0);
}

void tst_DataRequester::pollingResendsStoredRequest()
{
    DataRequester requester;
    QSignalSpy replies(&requester, &DataRequester::replyData);
    requester.requestMenu();
    QVERIFY(requester.startPolling(20));
    // One reply belongs to the explicit request, so three prove at least two repeats by the poll.
    QTRY_VERIFY(replies.size() >= 3);
    QVERIFY(requester.stopPolling());
    // Checks the targets and not their number, as a poll may have sent one more request whose
    // reply is not in yet.
    for (const QByteArray &target : m_server.receivedTargets())
        QCOMPARE(target, QByteArray("/cgi/menu"));
}

// A new request ends a running poll, and so does an upload. stopPolling() serves as the probe
// here: false means that the poll was already gone. The long interval keeps ticks out of the test.
void tst_DataRequester::requestStopsPolling()
{
    DataRequester requester;
    QVERIFY(!requester.stopPolling());
    requester.requestFbNames();
    QVERIFY(requester.startPolling(60000));
    requester.requestMenu();
    QVERIFY(!requester.stopPolling());
    QVERIFY(requester.startPolling(60000));
    requester.uploadFile("/cgi/upload", "x", "file", "a.bin");
    QVERIFY(!requester.stopPolling());
}

// Runs the private slots in the order they are declared, with initTestCase() first, under a
// QCoreApplication, so that no display is needed.
QTEST_GUILESS_MAIN(tst_DataRequester)
#include "tst_DataRequester.moc"
