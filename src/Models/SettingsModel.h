#ifndef SETTINGSMODEL_H
#define SETTINGSMODEL_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// The client's persistent settings in settingsDir + "/settings.ini": device
// address and its history, language, setting visibility and any per-user
// value; prunes the screenshot bookmarks of the same file at start-up. An
// empty settingsDir means no file at all: defaults, values in memory only.
class SettingsModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList serverHistory READ serverHistory NOTIFY serverHistoryChanged)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(int settingVisibility READ settingVisibility WRITE setSettingVisibility NOTIFY settingVisibilityChanged)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY userChanged)
    Q_PROPERTY(int upd READ upd NOTIFY updChanged)

public:
    explicit SettingsModel(const QString &settingsDir, QObject *parent = nullptr);
    ~SettingsModel() override;

    QStringList serverHistory() const;
    QString server() const;
    void setServer(const QString &server);
    QString language() const;
    void setLanguage(const QString &language);
    int settingVisibility() const;
    void setSettingVisibility(int level);
    QString user() const;
    int upd() const;

    Q_INVOKABLE QVariant readValue(QString key, QVariant defVal = QVariant(), int upd = 0);
    Q_INVOKABLE void writeValue(QString key, QVariant value);
    Q_INVOKABLE bool deleteLocalFile(QString file);
    Q_INVOKABLE bool fileExists(QString file);

signals:
    void serverHistoryChanged();
    void serverChanged();
    void languageChanged();
    void settingVisibilityChanged();
    void userChanged();
    void updChanged();

public slots:
    void setUser(QString user);
    void setUser();

private:
    class Private;
    Private *const d;
};

#endif // SETTINGSMODEL_H
