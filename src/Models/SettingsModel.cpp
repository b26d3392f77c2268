#include "Models/SettingsModel.h"

#include "Models/SettingsArray.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <limits>

namespace {

const QLatin1String settingsName("/settings.ini");
const QLatin1String screenshotsName("/Screenshots");
const QLatin1String serverKey("server");
const QLatin1String historyArray("serverHistory");
const QLatin1String historyKey("history");
const QLatin1String languageKey("language");
const QLatin1String namingConventionKey("namingConvention");
const QLatin1String settingVisibilityKey("settingVisibility");
const QLatin1String bookmarkMarker("bookmarkObject");
const QLatin1String bookmarkSeparator(".:.");
const QLatin1String emptyBookmark(".:..:..:.");

const QLatin1String defaultServer("demo");
const QLatin1String defaultServiceAddress("https://192.168.2.10");
const QLatin1String secondDefaultAddress("https://10.0.0.10");
const QLatin1String defaultLanguage("en-US-IEC");
const QLatin1String defaultNamingConvention("ANSI");
// Left over by an address field that was cleared down to its scheme.
const QLatin1String bareScheme("https://");

const int maxHistory = 10;
const int maxBookmarks = 60;

// Also what a caller that runs from the root directory gets for ".".
bool isRootDir(const QString &dir)
{
    const QFileInfo info(dir);
    const QString path = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    return path == QDir::rootPath();
}

// A local file URL becomes a plain path; anything else keeps its text.
QString localFileText(const QString &file)
{
    return QUrl(file, QUrl::TolerantMode).toString(QUrl::PreferLocalFile);
}

struct Bookmark
{
    QString key;
    QStringList fields;
    qint64 fileTime = 0;

    // Only a value with at least three fields has a file whose age orders it.
    bool dated() const { return fields.size() > 2; }
};

// Newest first. Undated bookmarks count as the newest, so a dated one is
// always pruned before them; the key keeps the order strict.
bool isNewer(const Bookmark &a, const Bookmark &b)
{
    if (a.dated() != b.dated())
        return !a.dated();
    if (a.dated() && a.fileTime != b.fileTime)
        return a.fileTime > b.fileTime;
    return a.key < b.key;
}

} // namespace

class SettingsModel::Private
{
public:
    Private(SettingsModel *q, const QString &settingsDir)
        : q(q)
        , settingsDir(settingsDir)
        , inMemory(settingsDir.isEmpty() || isRootDir(settingsDir))
    {
    }

    QString settingsFile() const { return settingsDir + settingsName; }
    QString screenshotDir() const { return settingsDir + screenshotsName; }

    QVariant value(const QString &key, const QVariant &defVal) const;
    void setValue(const QString &key, const QVariant &value);
    QStringList readHistory() const;
    void writeServer();
    void load();

    void deleteOldestBookmarks();
    QList<Bookmark> collectBookmarks(QSettings &settings) const;
    void pruneBookmarks(QSettings &settings, QList<Bookmark> &bookmarks) const;
    void deleteBookmarkFile(const QString &file) const;
    bool hasScreenshotDir() const;
    void removeLeftovers(const QStringList &referenced) const;
    void removeLeftoversIn(const QString &dir, const QStringList &referenced) const;

    SettingsModel *const q;
    const QString settingsDir;
    // Without a settings directory nothing goes to disk; values live here.
    const bool inMemory;
    QVariantMap memory;
    QStringList serverHistory;
    QString server;
    QString language;
    QString namingConvention;
    int settingVisibility = 0;
    QString user;
};

QVariant SettingsModel::Private::value(const QString &key, const QVariant &defVal) const
{
    if (inMemory)
        return memory.value(key, defVal);
    QSettings settings(settingsFile(), QSettings::IniFormat);
    return settings.value(key, defVal);
}

void SettingsModel::Private::setValue(const QString &key, const QVariant &value)
{
    if (inMemory) {
        memory.insert(key, value);
        return;
    }
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
}

QStringList SettingsModel::Private::readHistory() const
{
    if (inMemory)
        return memory.value(historyArray).toStringList();
    QSettings settings(settingsFile(), QSettings::IniFormat);
    return SettingsArray::read(&settings, historyArray, historyKey);
}

void SettingsModel::Private::writeServer()
{
    if (inMemory) {
        memory.insert(serverKey, server);
        memory.insert(historyArray, serverHistory);
        return;
    }
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(serverKey, server);
    SettingsArray::write(&settings, historyArray, historyKey, serverHistory);
}

void SettingsModel::Private::load()
{
    server = value(serverKey, defaultServer).toString();
    language = value(user + languageKey, defaultLanguage).toString();
    namingConvention = value(user + namingConventionKey, defaultNamingConvention).toString();
    settingVisibility = value(user + settingVisibilityKey, 0).toInt();
    serverHistory = readHistory();
    if (serverHistory.isEmpty())
        serverHistory = QStringList{defaultServer, defaultServiceAddress, secondDefaultAddress};
}

void SettingsModel::Private::deleteOldestBookmarks()
{
    if (inMemory)
        return;
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QList<Bookmark> bookmarks = collectBookmarks(settings);
    if (bookmarks.size() > maxBookmarks)
        pruneBookmarks(settings, bookmarks);

    QStringList referenced;
    for (const Bookmark &bookmark : qAsConst(bookmarks)) {
        if (bookmark.fields.size() > 1)
            referenced.append(localFileText(bookmark.fields.at(1)));
    }
    removeLeftovers(referenced);
}

// The bookmarks of the whole file, last key first; empty ones are removed.
QList<Bookmark> SettingsModel::Private::collectBookmarks(QSettings &settings) const
{
    const QStringList keys = settings.allKeys();
    QList<Bookmark> bookmarks;
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        if (!it->contains(bookmarkMarker))
            continue;
        const QString value = settings.value(*it).toString();
        if (value == emptyBookmark) {
            settings.remove(*it);
            continue;
        }
        Bookmark bookmark;
        bookmark.key = *it;
        bookmark.fields = value.split(bookmarkSeparator);
        if (bookmark.dated()) {
            // A file that is gone counts as the oldest.
            const QFileInfo info(bookmark.fields.at(1));
            bookmark.fileTime
                = info.exists() ? info.lastModified().toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        }
        bookmarks.append(bookmark);
    }
    return bookmarks;
}

void SettingsModel::Private::pruneBookmarks(QSettings &settings, QList<Bookmark> &bookmarks) const
{
    std::sort(bookmarks.begin(), bookmarks.end(), isNewer);
    while (bookmarks.size() > maxBookmarks) {
        const Bookmark oldest = bookmarks.takeLast();
        if (oldest.dated())
            deleteBookmarkFile(oldest.fields.at(1));
        settings.remove(oldest.key);
        qDebug().noquote() << "Removing the oldest bookmark:" << oldest.key;
    }
}

// A bookmark value may name any path; only screenshots are ours to delete.
void SettingsModel::Private::deleteBookmarkFile(const QString &file) const
{
    const QString path = QFileInfo(file).canonicalFilePath();
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(screenshotDir()).canonicalFilePath();
    if (hasScreenshotDir() && path.startsWith(folder + QLatin1Char('/')))
        QFile::remove(file);
    else
        qDebug().noquote() << "Leaving the file of a removed bookmark outside the screenshot folder:" << file;
}

// A screenshot folder that is a link could lead anywhere.
bool SettingsModel::Private::hasScreenshotDir() const
{
    const QFileInfo info(screenshotDir());
    return info.isDir() && !info.isSymLink();
}

void SettingsModel::Private::removeLeftovers(const QStringList &referenced) const
{
    if (!hasScreenshotDir())
        return;
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden;
    const QDir screenshots(screenshotDir());
    for (const QFileInfo &first : screenshots.entryInfoList(folders, QDir::Unsorted)) {
        const QDir firstDir(first.absoluteFilePath());
        for (const QFileInfo &second : firstDir.entryInfoList(folders, QDir::Unsorted))
            removeLeftoversIn(second.absoluteFilePath(), referenced);
    }
}

void SettingsModel::Private::removeLeftoversIn(const QString &dir, const QStringList &referenced) const
{
    QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (int i = entries.size() - 1; i >= 0; --i) {
        const QString path = entries.at(i).absoluteFilePath();
        if (referenced.contains(path))
            continue;
        QFile::remove(path);
        qDebug().noquote() << "Removed leftover file" << path << referenced;
        entries.removeAt(i);
    }
    if (entries.isEmpty()) {
        qDebug().noquote() << "Removing leftover directory" << dir;
        QDir().rmdir(dir);
    }
}

SettingsModel::SettingsModel(const QString &settingsDir, QObject *parent)
    : QObject(parent)
    , d(new Private(this, settingsDir))
{
    d->load();
    d->deleteOldestBookmarks();
}

SettingsModel::~SettingsModel()
{
    delete d;
}

QStringList SettingsModel::serverHistory() const
{
    return d->serverHistory;
}

QString SettingsModel::server() const
{
    return d->server;
}

void SettingsModel::setServer(const QString &server)
{
    if (server.isEmpty() || server == d->server)
        return;
    d->server = server;
    d->serverHistory.removeAll(server);
    d->serverHistory.removeAll(bareScheme);
    if (d->serverHistory.size() >= maxHistory)
        d->serverHistory.removeLast();
    d->serverHistory.prepend(server);
    d->writeServer();
    emit serverChanged();
    emit serverHistoryChanged();
}

QString SettingsModel::language() const
{
    return d->language;
}

void SettingsModel::setLanguage(const QString &language)
{
    if (language == d->language)
        return;
    d->language = language;
    d->setValue(d->user + languageKey, language);
    emit languageChanged();
}

int SettingsModel::settingVisibility() const
{
    return d->settingVisibility;
}

void SettingsModel::setSettingVisibility(int level)
{
    if (level == d->settingVisibility)
        return;
    d->setValue(d->user + settingVisibilityKey, level);
    d->settingVisibility = level;
    emit settingVisibilityChanged();
}

QString SettingsModel::user() const
{
    return d->user;
}

int SettingsModel::upd() const
{
    return 0;
}

QVariant SettingsModel::readValue(QString key, QVariant defVal, int upd)
{
    Q_UNUSED(upd)
    return d->value(d->user + key, defVal);
}

void SettingsModel::writeValue(QString key, QVariant value)
{
    d->setValue(d->user + key, value);
    emit updChanged();
}

bool SettingsModel::deleteLocalFile(QString file)
{
    return QFile::remove(file);
}

bool SettingsModel::fileExists(QString file)
{
    return QFile::exists(localFileText(file));
}

void SettingsModel::setUser(QString user)
{
    if (user != d->user) {
        d->user = user;
        d->load();
        emit userChanged();
    }
    d->deleteOldestBookmarks();
    if (user.isNull())
        emit languageChanged();
}

void SettingsModel::setUser()
{
    setUser(QString());
}
