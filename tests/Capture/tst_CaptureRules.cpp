#include "Capture/CaptureRules.h"

#include <QtTest>

class tst_CaptureRules : public QObject
{
    Q_OBJECT

private slots:
    void pageFileName_data();
    void pageFileName();
    void parameterPageUrl_data();
    void parameterPageUrl();
};

void tst_CaptureRules::pageFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("plain path") << QStringLiteral("/cgi/menu") << QStringLiteral("./cgi/menu");
    QTest::newRow("query") << QStringLiteral("/cgi/eventex?cmd=all") << QStringLiteral("./cgi/eventex_cmd_all");
    QTest::newRow("parameter page") << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=130")
                                    << QStringLiteral("./cgi/parameterex_cmd_read_pmenu_130");
    QTest::newRow("language binary") << QStringLiteral("/en-US-IEC.bin") << QStringLiteral("./en-US-IEC.bin");
    QTest::newRow("percent kept as is") << QStringLiteral("/cgi/lr?lrState=a%20b")
                                        << QStringLiteral("./cgi/lr_lrState_a%20b");
    QTest::newRow("every separator replaced") << QStringLiteral("/a?b==c&&d?") << QStringLiteral("./a_b__c__d_");
}

void tst_CaptureRules::pageFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, fileName);
    QCOMPARE(CaptureRules::pageFileName(url), fileName);
}

void tst_CaptureRules::parameterPageUrl_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("url");

    QTest::newRow("parameter page") << QStringLiteral("content_parameter.html?pmenu=130")
                                    << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=130");
    QTest::newRow("clear page") << QStringLiteral("content_clear.html?pmenu=7")
                                << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=7");
    QTest::newRow("measurement page") << QStringLiteral("content_measurements.html?pmenu=3") << QString();
    QTest::newRow("prefix not at the start") << QStringLiteral("x/content_parameter.html?pmenu=1") << QString();
}

void tst_CaptureRules::parameterPageUrl()
{
    QFETCH(QString, page);
    QFETCH(QString, url);
    QCOMPARE(CaptureRules::parameterPageUrl(page), url);
}

QTEST_GUILESS_MAIN(tst_CaptureRules)
#include "tst_CaptureRules.moc"
