#include "Logging/MessageHandler.h"

#include <QtTest>

class tst_MessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void contextFromCompiler();
};

void tst_MessageHandler::format_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    // The directories up to and including src/ are dropped, and so is the extension.
    QTest::newRow("path below src") << int(QtDebugMsg) << QByteArray("/home/x/src/DataAccess/ServerConnection.cpp")
                                    << QStringLiteral("Unknown response id 7")
                                    << QStringLiteral(
                                           "debug DataAccess/ServerConnection:12 f(): Unknown response id 7");
    QTest::newRow("already relative") << int(QtWarningMsg) << QByteArray("Simulator/MenuParser/MenuReader.cpp")
                                      << QStringLiteral("x")
                                      << QStringLiteral("warning Simulator/MenuParser/MenuReader:12 f(): x");
    // The message must go in last or in one step with the rest: a later arg() call would replace
    // the %1 and %2 that belong to it.
    QTest::newRow("placeholders in message stay")
        << int(QtDebugMsg) << QByteArray("Models/A.h") << QStringLiteral("%1 %2")
        << QStringLiteral("debug Models/A:12 f(): %1 %2");
}

void tst_MessageHandler::format()
{
    QFETCH(int, type);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QFETCH(QString, expected);

    const QMessageLogContext context(file.constData(), 12, "f()", "default");
    QCOMPARE(Logging::formatRecord(QtMsgType(type), context, message), expected);
}

namespace {
// Kept at file scope because a Qt message handler is a plain function and cannot carry state.
QString capturedFile;
int capturedLine = 0;
QString capturedMessage;

void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    capturedFile = QString::fromUtf8(context.file);
    capturedLine = context.line;
    capturedMessage = message;
}
} // namespace

void tst_MessageHandler::contextFromCompiler()
{
    // Every build type must keep file and line in the record.
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    qDebug() << "Unknown response id" << 7;
    // Restored before the checks, since a failing QVERIFY returns at once and would leave capture
    // installed.
    qInstallMessageHandler(previous);

    QVERIFY(capturedFile.endsWith(QLatin1String("tst_MessageHandler.cpp")));
    QVERIFY(capturedLine > 0);
    QCOMPARE(capturedMessage, QStringLiteral("Unknown response id 7"));
}

QTEST_GUILESS_MAIN(tst_MessageHandler)
#include "tst_MessageHandler.moc"
