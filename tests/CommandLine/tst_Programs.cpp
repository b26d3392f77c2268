#include "TestHome.h"
#include "TestProcess.h"

#include <QtTest>

// The one command-line language, as each of the six programs speaks it.
class tst_Programs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLine_data();
    void commandLine();

private:
    ProcessRun run(const QString &program, const QStringList &arguments);

    TestHome m_home;
};

void tst_Programs::initTestCase()
{
    QVERIFY(m_home.isValid());
}

ProcessRun tst_Programs::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No client pair: pagecrawler ends before it connects anywhere.
    environment.insert(QStringLiteral("TAVI_DATA_DIR"), m_home.workPath());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_home.workPath());
    process.start(QStringLiteral(TAVI_BIN_DIR "/") + program, arguments);
    return finishProcess(&process, 30000);
}

void tst_Programs::commandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QString parameters = QStringLiteral(TAVI_SOURCE_DIR "/data/device/parameters.txt");
    // Each program, the operands it takes, and what it says of an operand "-x" given after "--".
    const struct
    {
        const char *program;
        QStringList operands;
        QStringList dashed;
        const char *dashedLine;
    } programs[] = {
        {"readTree", {"menu.bin"}, {"--", "-x"}, "readTree: cannot open -x: No such file or directory"},
        {"LabelFill", {"a.bin", "fbnames", "menu.xml"}, {"--", "-x", "b", "c"}, "LabelFill: cannot read -x: "},
        {"pagecrawler", {"192.0.2.10"}, {"--", "-x"}, "pagecrawler: no client certificate"},
        {"capturereport", {"capture"}, {"--", "-x"}, "capturereport: cannot read the capture -x: "},
        {"devicesim", {"device"}, {"--", "-x"}, "devicesim: not a directory: -x"},
        {"devicegen", {"device"}, {"--pages", "1", "--parameters", parameters, "--", "-x"}, ""},
    };
    for (const auto &p : programs) {
        const QString program = QLatin1String(p.program);
        const QByteArray usage = "Usage: " + program.toLatin1() + " [options] ";
        QTest::addRow("%s --help", p.program) << program << QStringList{"--help"} << 0 << usage << QByteArray();
        QTest::addRow("%s -h after the operands", p.program)
            << program << p.operands + QStringList{"-h"} << 0 << usage << QByteArray();
        QTest::addRow("%s --version", p.program)
            << program << QStringList{"--version"} << 0 << program.toLatin1() + " " TAVI_VERSION << QByteArray();
        QTest::addRow("%s unknown option", p.program)
            << program << p.operands + QStringList{"--no-such-option"} << 255 << QByteArray()
            << program.toLatin1() + ": unknown option '--no-such-option'\n" + usage;
        QTest::addRow("%s -- before an operand starting with -", p.program)
            << program << p.dashed << -1 << QByteArray() << QByteArray(p.dashedLine);
    }
}

void tst_Programs::commandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    const ProcessRun result = run(program, arguments);
    if (exitCode >= 0)
        QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.out.startsWith(out), result.out.constData());
    QVERIFY2(result.err.startsWith(err), result.err.constData());
    QVERIFY2(!result.err.contains("unknown option '-x'"), result.err.constData());
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")))
        QVERIFY2(result.out.contains("\nExit status:\n"), result.out.constData());
    if (exitCode == 255)
        QCOMPARE(result.err.count('\n'), 2);
}

QTEST_GUILESS_MAIN(tst_Programs)
#include "tst_Programs.moc"
