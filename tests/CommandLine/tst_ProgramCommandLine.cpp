#include "CommandLine/ProgramCommandLine.h"

#include <QtTest>

class tst_ProgramCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void process_data();
    void process();
};

void tst_ProgramCommandLine::process_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("operands");
    QTest::addColumn<QString>("naming");

    const QStringList two{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("operands") << two << true << 0 << two << QString();
    QTest::newRow("options before, between and after")
        << QStringList{QStringLiteral("--naming"), QStringLiteral("IEC"), QStringLiteral("a"), QStringLiteral("-v"),
                       QStringLiteral("b")}
        << true << 0 << two << QStringLiteral("IEC");
    QTest::newRow("option value after =")
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("--naming=ANSI")} << true << 0 << two
        << QStringLiteral("ANSI");
    QTest::newRow("-- ends the options") << QStringList{QStringLiteral("a"), QStringLiteral("--"), QStringLiteral("-x")}
                                         << true << 0 << QStringList{QStringLiteral("a"), QStringLiteral("-x")}
                                         << QString();
    QTest::newRow("- is an operand") << QStringList{QStringLiteral("a"), QStringLiteral("-")} << true << 0
                                     << QStringList{QStringLiteral("a"), QStringLiteral("-")} << QString();
    QTest::newRow("help after the operands")
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("-h")} << false << 0 << two
        << QString();
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << false << 0 << QStringList() << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                                   QStringLiteral("--nameing")}
                                    << false << 255 << two << QString();
    QTest::newRow("missing value") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("--naming")}
                                   << false << 255 << two << QString();
    QTest::newRow("too few operands") << QStringList{QStringLiteral("a")} << false << 255
                                      << QStringList{QStringLiteral("a")} << QString();
    QTest::newRow("too many operands") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
                                       << false << 255
                                       << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
                                       << QString();
}

void tst_ProgramCommandLine::process()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, goesOn);
    QFETCH(int, exitCode);
    QFETCH(QStringList, operands);
    QFETCH(QString, naming);

    ProgramCommandLine commandLine(QStringLiteral("Tests the layer."));
    commandLine.addOption({QStringLiteral("naming"), QStringLiteral("A naming."), QStringLiteral("NAME")});
    commandLine.addOperand(QStringLiteral("<first>"), QStringLiteral("The first."));
    commandLine.addOperand(QStringLiteral("<second>"), QStringLiteral("The second."));
    QCOMPARE(commandLine.process(QStringList{QStringLiteral("/usr/bin/tool")} + arguments), goesOn);
    QCOMPARE(commandLine.exitCode(), exitCode);
    QCOMPARE(commandLine.programName(), QStringLiteral("tool"));
    if (goesOn) {
        QCOMPARE(commandLine.operands(), operands);
        QCOMPARE(commandLine.value(QStringLiteral("naming")), naming);
        QCOMPARE(commandLine.isVerbose(), arguments.contains(QStringLiteral("-v")));
    }
}

QTEST_GUILESS_MAIN(tst_ProgramCommandLine)
#include "tst_ProgramCommandLine.moc"
