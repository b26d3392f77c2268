/*
 * Runs TranslationModel::setLanguage in a program that has no GUI application and checks that the
 * language still reaches the settings, is signalled once and leaves one log message about the
 * font.
 */
#include "Models/SettingsModel.h"
#include "Models/TranslationModel.h"
#include "TestHome.h"
#include "TestLogRecorder.h"

#include <QtTest>

// The model in a console program, where there is no font database.
class tst_TranslationModelConsole : public QObject
{
    Q_OBJECT

private slots:
    void setLanguageWithoutGuiApplication();
};

void tst_TranslationModelConsole::setLanguageWithoutGuiApplication()
{
    TestHome home;
    QVERIFY(home.isValid());
    SettingsModel settings(home.homePath());
    TranslationModel model(&settings);
    QSignalSpy changed(&settings, &SettingsModel::languageChanged);
    TestLogRecorder log;
    model.setLanguage(QStringLiteral("zh-CN-IEC"));
    QCOMPARE(settings.language(), QStringLiteral("zh-CN-IEC"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(log.matching(QStringLiteral("font left unchanged")).size(), 1);
}

// This main creates a QCoreApplication only, which is the condition under test.
QTEST_GUILESS_MAIN(tst_TranslationModelConsole)
#include "tst_TranslationModelConsole.moc"
