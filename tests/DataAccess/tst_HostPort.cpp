/*
 * Splits host texts into name and port and checks both together with their validity. split() runs
 * once for each row of split_data(), so the rows also fix what an invalid text leaves in the name
 * and the port.
 */
#include "DataAccess/HostPort.h"

#include <QtTest>

class tst_HostPort : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
};

void tst_HostPort::split_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("port");

    QTest::newRow("name without port") << "device" << true << "device" << 443;
    QTest::newRow("name with port") << "device:8443" << true << "device" << 8443;
    QTest::newRow("address with port") << "10.0.0.5:1" << true << "10.0.0.5" << 1;
    QTest::newRow("highest port") << "device:65535" << true << "device" << 65535;
    QTest::newRow("bracketed IPv6") << "[fe80::1]" << true << "fe80::1" << 443;
    QTest::newRow("bracketed IPv6 with port") << "[::1]:8443" << true << "::1" << 8443;
    // Several colons without brackets make the whole text the name, so 8443 counts as part of the
    // address and the port is 443.
    QTest::newRow("bare IPv6 has no port") << "fe80::1:8443" << true << "fe80::1:8443" << 443;
    // A port that is given but unusable reads as 0, not as the default 443.
    QTest::newRow("port zero") << "device:0" << false << "device" << 0;
    QTest::newRow("port too large") << "device:65536" << false << "device" << 0;
    QTest::newRow("port not a number") << "device:https" << false << "device" << 0;
    QTest::newRow("port with sign") << "device:+443" << false << "device" << 0;
    QTest::newRow("empty port") << "device:" << false << "device" << 0;
    QTest::newRow("bracketed IPv6 with empty port") << "[::1]:" << false << "::1" << 0;
    // No colon follows the bracket, so no port was read and the default stays, although the text
    // is invalid.
    QTest::newRow("text after bracket") << "[::1]8443" << false << "::1" << 443;
    QTest::newRow("unclosed bracket") << "[::1" << false << "[::1" << 443;
}

void tst_HostPort::split()
{
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    QFETCH(int, port);

    const HostPort hostPort(host);
    QCOMPARE(hostPort.isValid(), valid);
    QCOMPARE(hostPort.name(), name);
    // QCOMPARE wants both sides of one type, hence the conversion to the column's int.
    QCOMPARE(int(hostPort.port()), port);
}

QTEST_APPLESS_MAIN(tst_HostPort)
#include "tst_HostPort.moc"
