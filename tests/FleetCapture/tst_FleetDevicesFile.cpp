/*
 * Checks how DevicesFile reads the list of devices from CSV text and which device names it allows.
 * Good inputs are compared with the devices read from them, bad ones with the exact error
 * messages, line numbers included. Everything is parsed from byte arrays in the tables, so no file
 * is needed.
 */
#include "Simulator/FleetCapture/DevicesFile.h"

#include <QtTest>

class tst_FleetDevicesFile : public QObject
{
    Q_OBJECT

private slots:
    void goodFile_data();
    void goodFile();
    void badFile_data();
    void badFile();
    void nameProblem_data();
    void nameProblem();
};

// Each device as "name|address|thumbprint|group|line".
void tst_FleetDevicesFile::goodFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("devices");

    QTest::newRow("name and address") << QByteArray("name,address\nbay01,192.0.2.10\n")
                                      << QStringList{"bay01|192.0.2.10|||2"};
    QTest::newRow("columns in any order, header in any case, spaces trimmed")
        << QByteArray("Group, Address ,NAME,thumbprint\nnorth, 192.0.2.10:443 , bay01 ,\n")
        << QStringList{"bay01|192.0.2.10:443||north|2"};
    // The thumbprint is stored in one form, without colons and in upper case, so later comparisons
    // need not care how it was written.
    QTest::newRow("thumbprint with colons and lower case")
        << QByteArray("name,address,thumbprint\nbay01,h,b6:22:73:ef:b8:c3:89:3a:10:b5:eb:63:c1:c7:6e:7a:b3:08:38:97\n")
        << QStringList{"bay01|h|B62273EFB8C3893A10B5EB63C1C76E7AB3083897||2"};
    QTest::newRow("CR LF, byte order mark, blank lines, no final line break")
        << QByteArray("\xEF\xBB\xBFname,address\r\n\r\nbay01,h1\r\nbay02,h2")
        << QStringList{"bay01|h1|||3", "bay02|h2|||4"};
    QTest::newRow("quoted fields: separators, doubled quotes, line breaks")
        << QByteArray("name,address,group\n\"bay01\",\"h1\",\"north, \"\"old\"\"\nhall\"\nbay02,h2,\n")
        << QStringList{"bay01|h1||north, \"old\"\nhall|2", "bay02|h2|||4"};
    // With semicolons in the header, a comma is plain text, and "a,b" stays one field.
    QTest::newRow("semicolons") << QByteArray("name;address;group\nbay01;h1;a,b\n") << QStringList{"bay01|h1||a,b|2"};
}

void tst_FleetDevicesFile::goodFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, devices);
    DevicesFile file;
    QVERIFY2(file.parse(contents), qPrintable(file.errors().join(QLatin1Char('\n'))));
    QStringList read;
    for (const DevicesFile::Device &device : file.devices()) {
        // The form of arg() that fills several places at once takes strings only, so the line
        // number needs a call of its own.
        read << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(device.name, device.address, device.thumbprint, device.group)
                    .arg(device.line);
    }
    QCOMPARE(read, devices);
}

void tst_FleetDevicesFile::badFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("empty") << QByteArray() << QStringList{"line 1: no header line (name,address[,thumbprint][,group])"};
    QTest::newRow("header only") << QByteArray("name,address\n") << QStringList{"line 1: no device below the header"};
    // The address column is missing too, but only the unknown name is reported.
    QTest::newRow("unknown and missing columns")
        << QByteArray("name,thumbprnt\nbay01,x\n")
        << QStringList{"line 1: unknown column 'thumbprnt' (name, address, thumbprint, group)"};
    QTest::newRow("no address column") << QByteArray("name,group\nbay01,x\n")
                                       << QStringList{"line 1: the header names no name and address columns"};
    QTest::newRow("every bad line, with its number")
        << QByteArray("name,address,thumbprint\n"
                      "bay01,h1,\n"
                      "bay02,h2\n"
                      "../etc,h3,\n"
                      "bay03,,\n"
                      "bay04,h4,ABCD\n"
                      "BAY01,h5,\n"
                      "bay05,h 6,\n")
        << QStringList{"line 3: 2 fields, the header has 3",
                       "line 4: the name '../etc' is not a safe directory name (letters A-Z and a-z, digits, '_', "
                       "and '.' or '-' after the first character, no '..')",
                       "line 5: no address for bay03",
                       "line 6: the thumbprint of bay04 is no SHA-1 (40 hexadecimal digits)",
                       "line 7: the name BAY01 stands on line 2 already (names are compared ignoring case)",
                       "line 8: the address of bay05 holds a space or a control character"};
    // The error names the line where the quote opens, not the end of the text, where the parser
    // runs out.
    QTest::newRow("unclosed quote") << QByteArray("name,address\n\"bay01,h1\nbay02,h2\n")
                                    << QStringList{"line 2: a quoted field is not closed"};
    QTest::newRow("quote inside a field")
        << QByteArray("name,address\nbay\"01,h1\n") << QStringList{"line 2: a quote inside an unquoted field"};
    QTest::newRow("text after a closing quote")
        << QByteArray("name,address\n\"bay01\"x,h1\n") << QStringList{"line 2: text after a closing quote"};
    QTest::newRow("not UTF-8") << QByteArray("name,address\nbay\xff,h1\n")
                               << QStringList{"line 1: the file is not UTF-8 text"};
}

void tst_FleetDevicesFile::badFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, errors);
    DevicesFile file;
    // errors() is read after parse() has returned false, as it holds what that call found.
    QVERIFY(!file.parse(contents));
    QCOMPARE(file.errors(), errors);
}

void tst_FleetDevicesFile::nameProblem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");

    QTest::newRow("plain") << "Bay-01_main.2" << true;
    QTest::newRow("digit first") << "7SA" << true;
    QTest::newRow("slash") << "a/b" << false;
    // Refused anywhere in the name, not just when it is the whole of it.
    QTest::newRow("dot dot") << "a..b" << false;
    QTest::newRow("leading dot") << ".hidden" << false;
    // Such a name could be taken for an option on a command line, where "approve" expects device
    // names.
    QTest::newRow("leading dash") << "-rf" << false;
    QTest::newRow("control character") << "a\tb" << false;
    QTest::newRow("space") << "bay 01" << false;
    QTest::newRow("not ASCII") << QStringLiteral("Schaltfeld\u00e4") << false;
    // Captures lie in directories named after their devices, beside the "runs" directory. The
    // capital letter shows that the name is reserved whatever its case.
    QTest::newRow("the runs' directory") << "Runs" << false;
    // Each of the 65 letters is allowed, so it is the length alone that is refused.
    QTest::newRow("too long") << QString(65, QLatin1Char('a')) << false;
    QTest::newRow("empty") << "" << false;
}

void tst_FleetDevicesFile::nameProblem()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    // nameProblem() returns a description of what is wrong, and an empty one means that the name
    // may be used.
    QCOMPARE(DevicesFile::nameProblem(name).isEmpty(), safe);
}

QTEST_GUILESS_MAIN(tst_FleetDevicesFile)
#include "tst_FleetDevicesFile.moc"
