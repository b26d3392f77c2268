#include "Simulator/DeviceSim/DocumentDirectory.h"

#include "TestFileWriter.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class tst_DocumentDirectory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void read_data();
    void read();

private:
    TestHome m_home;
    QString m_served;
};

void tst_DocumentDirectory::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_served = m_home.workPath() + QStringLiteral("/device");
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/device/cgi/menu"), "<menu/>"));
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/device/cgi/parameterex_cmd_read_pmenu_130"), "<page/>"));
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/device/en-US-IEC.bin"), QByteArray("\0\1><\n", 5)));
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/secret"), "outside"));
    QVERIFY(QFile::link(m_home.workPath() + QStringLiteral("/secret"), m_served + QStringLiteral("/cgi/link")));
}

void tst_DocumentDirectory::read_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("lookup");
    QTest::addColumn<QByteArray>("content");

    const int found = DocumentDirectory::Found;
    const int notFound = DocumentDirectory::NotFound;
    const int refused = DocumentDirectory::Refused;
    QTest::newRow("menu") << QByteArray("/cgi/menu") << found << QByteArray("<menu/>");
    QTest::newRow("page by query") << QByteArray("/cgi/parameterex?cmd=read&pmenu=130") << found
                                   << QByteArray("<page/>");
    QTest::newRow("binary unchanged") << QByteArray("/en-US-IEC.bin") << found << QByteArray("\0\1><\n", 5);
    QTest::newRow("missing page") << QByteArray("/cgi/parameterex?cmd=read&pmenu=9") << notFound << QByteArray();
    QTest::newRow("directory") << QByteArray("/cgi") << notFound << QByteArray();
    QTest::newRow("root") << QByteArray("/") << notFound << QByteArray();
    QTest::newRow("parent segment") << QByteArray("/../secret") << refused << QByteArray();
    QTest::newRow("parent inside path") << QByteArray("/cgi/../../secret") << refused << QByteArray();
    QTest::newRow("parent in query") << QByteArray("/cgi/x?a=/../../secret") << refused << QByteArray();
    QTest::newRow("dot segment") << QByteArray("/./cgi/menu") << refused << QByteArray();
    QTest::newRow("empty segment") << QByteArray("/cgi//menu") << refused << QByteArray();
    QTest::newRow("no leading slash") << QByteArray("cgi/menu") << refused << QByteArray();
    QTest::newRow("backslash") << QByteArray("/cgi\\..\\..\\secret") << refused << QByteArray();
    QTest::newRow("link leading outside") << QByteArray("/cgi/link") << refused << QByteArray();
}

void tst_DocumentDirectory::read()
{
    QFETCH(QByteArray, target);
    QFETCH(int, lookup);
    QFETCH(QByteArray, content);

    const DocumentDirectory documents(m_served);
    QVERIFY(documents.isValid());
    QByteArray read;
    QCOMPARE(int(documents.read(target, &read)), lookup);
    QCOMPARE(read, content);
}

QTEST_GUILESS_MAIN(tst_DocumentDirectory)
#include "tst_DocumentDirectory.moc"
