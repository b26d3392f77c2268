#include "DataAccess/HostPort.h"

#include <QtTest>

class tst_HostPort : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void fromAddress_data();
    void fromAddress();
};

void tst_HostPort::split_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("port");

    // A missing port becomes 443, whereas unusable text after the port's colon becomes 0, as the
    // rows from "port zero" on show.
    QTest::newRow("name without port") << "device" << true << "device" << 443;
    QTest::newRow("name with port") << "device:8443" << true << "device" << 8443;
    QTest::newRow("address with port") << "10.0.0.5:1" << true << "10.0.0.5" << 1;
    QTest::newRow("highest port") << "device:65535" << true << "device" << 65535;
    QTest::newRow("bracketed IPv6") << "[fe80::1]" << true << "fe80::1" << 443;
    QTest::newRow("bracketed IPv6 with port") << "[::1]:8443" << true << "::1" << 8443;
    // Several colons without brackets are taken as one IPv6 address, so 8443 is its last group
    // here and the port stays at the default.
    QTest::newRow("bare IPv6 has no port") << "fe80::1:8443" << true << "fe80::1:8443" << 443;
    QTest::newRow("port zero") << "device:0" << false << "device" << 0;
    QTest::newRow("port too large") << "device:65536" << false << "device" << 0;
    QTest::newRow("port not a number") << "device:https" << false << "device" << 0;
    QTest::newRow("port with sign") << "device:+443" << false << "device" << 0;
    QTest::newRow("empty port") << "device:" << false << "device" << 0;
    QTest::newRow("bracketed IPv6 with empty port") << "[::1]:" << false << "::1" << 0;
    // Validity has to be asked for separately: this row and the next report port 443 and are still
    // invalid, since the brackets are malformed.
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
    // QCOMPARE wants one type on both sides, hence the cast to the int of the column.
    QCOMPARE(int(hostPort.port()), port);
}

void tst_HostPort::fromAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("target");
    // An empty problem marks an address that must be accepted; target is compared for those rows
    // alone.
    QTest::addColumn<QString>("problem");

    // The target is a normalized form: the default port is written out, and further down a bare
    // IPv6 address gains brackets, which keep its colons apart from the port's.
    QTest::newRow("name") << "192.0.2.10"
                          << "192.0.2.10:443"
                          << "";
    QTest::newRow("https and port") << "https://device:8443"
                                    << "device:8443"
                                    << "";
    QTest::newRow("trailing slash from a browser") << "https://127.0.0.1:4433/"
                                                   << "127.0.0.1:4433"
                                                   << "";
    QTest::newRow("bracketed IPv6") << "[::1]:8443/"
                                    << "[::1]:8443"
                                    << "";
    QTest::newRow("bare IPv6") << "fe80::1"
                               << "[fe80::1]:443"
                               << "";
    QTest::newRow("plain http") << "http://device"
                                << ""
                                << "'http://device' is a plain http:// address; the device speaks https:// only";
    // A lone trailing slash passes, but a path after it or a query is refused, and the message
    // quotes the text from the slash or question mark on.
    QTest::newRow("path") << "device/cgi/menu"
                          << ""
                          << "'device/cgi/menu' has a path or query ('/cgi/menu'); give the host and port only";
    QTest::newRow("query") << "device:443?x=1"
                           << ""
                           << "'device:443?x=1' has a path or query ('?x=1'); give the host and port only";
    QTest::newRow("empty") << ""
                           << ""
                           << "no server address given";
    QTest::newRow("only a port") << ":443"
                                 << ""
                                 << "no host in ':443'";
    QTest::newRow("only https") << "https://"
                                << ""
                                << "no host in 'https://'";
    QTest::newRow("port zero") << "device:0"
                               << ""
                               << "bad port '0' in 'device:0' (1 to 65535)";
    QTest::newRow("port too large") << "device:99999"
                                    << ""
                                    << "bad port '99999' in 'device:99999' (1 to 65535)";
    QTest::newRow("port not a number") << "device:abc"
                                       << ""
                                       << "bad port 'abc' in 'device:abc' (1 to 65535)";
    QTest::newRow("unclosed bracket") << "[::1"
                                      << ""
                                      << "no closing ']' in '[::1'";
}

void tst_HostPort::fromAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, target);
    QFETCH(QString, problem);

    QString found;
    const HostPort hostPort = HostPort::fromAddress(address, &found);
    QCOMPARE(found, problem);
    // Ties the two results together: a message is given exactly when the returned object is
    // invalid.
    QCOMPARE(hostPort.isValid(), problem.isEmpty());
    if (problem.isEmpty())
        QCOMPARE(hostPort.toString(), target);
}

QTEST_APPLESS_MAIN(tst_HostPort)
#include "tst_HostPort.moc"
