#include "Models/SettingsModel.h"

#include "Models/SettingsArray.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String settingsName("/settings.ini");
const QLatin1String screenshotsName("/Screenshots");
const QLatin1String serverKey("server");
const QLatin1String historyArray("serverHistory");
const QLatin1String historyKey("history");
const QLatin1String languageKey("language");
const QLatin1String namingConventionKey("namingConvention");
const QLatin1String settingVisibilityKey("settingVisibility");
// A key that contains this text anywhere is a bookmark, so keys with a user prefix count as well.
const QLatin1String bookmarkMarker("bookmarkObject");
const QLatin1String bookmarkSeparator(".:.");
// Three separators with nothing between them: a bookmark whose four fields are all empty.
const QLatin1String emptyBookmark(".:..:..:.");

const QLatin1String defaultServer("demo");
const QLatin1String defaultServiceAddress("https://192.168.2.10");
const QLatin1String secondDefaultAddress("https://10.0.0.10");
const QLatin1String defaultLanguage("en-US-IEC");
const QLatin1String defaultNamingConvention("ANSI");
// Left over by an address field that was cleared down to its scheme.
const QLatin1String bareScheme("https://");

const int maxHistory = 10;
// Counted over the whole file, not per user.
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

// One bookmark of the settings file: its full key and its value split at the separator, with the
// file at index 1. The time is that file's last change in milliseconds since the epoch and stays 0
// for an undated bookmark.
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
    // Reached for equal times and for two undated bookmarks: the keys ascend, so of "a" and "b"
    // the latter is pruned first.
    return a.key < b.key;
}

// A folder held open and walked without following links: what lies in it is
// opened and removed relative to it, so a path swapped for a link meanwhile
// cannot lead outside.
class Folder
{
public:
    explicit Folder(const QString &path)
        : fd(::open(QFile::encodeName(path).constData(), flags))
    {
    }
    Folder(const Folder &parent, const QByteArray &name)
        : fd(parent.fd < 0 ? -1 : ::openat(parent.fd, name.constData(), flags))
    {
    }
    Folder(Folder &&other) noexcept
        : fd(other.fd)
    {
        other.fd = -1;
    }
    Folder &operator=(Folder &&other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool isOpen() const { return fd >= 0; }

    // Whether path names this very folder.
    bool is(const QString &path) const
    {
        struct stat opened;
        struct stat named;
        return fd >= 0 && ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }

    // Names of everything in it but "." and "..", as the system lists them.
    QList<QByteArray> entries() const
    {
        QList<QByteArray> names;
        const int listed = fd < 0 ? -1 : ::dup(fd);
        DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
        if (!dir) {
            if (listed >= 0)
                ::close(listed);
            return names;
        }
        ::rewinddir(dir);
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
        return names;
    }

    // Failures are left to the next start-up.
    void removeFile(const QByteArray &name) const { ::unlinkat(fd, name.constData(), 0); }
    void removeFolder(const QByteArray &name) const { ::unlinkat(fd, name.constData(), AT_REMOVEDIR); }

private:
    static constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd;
};

// Removes the file at the relative path below the folder, opening each
// folder on the way without following links.
void removeBelow(const Folder &top, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    Folder folder(top, QByteArrayLiteral("."));
    for (int i = 0; i < parts.size() - 1; ++i)
        folder = Folder(folder, QFile::encodeName(parts.at(i)));
    folder.removeFile(QFile::encodeName(parts.last()));
}

bool isBelow(const QString &path, const QString &folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

// The path of the file with its folder resolved, the file itself left as it
// is (it may be a link).
QString inResolvedFolder(const QFileInfo &file)
{
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(file.fileName());
}

// Every path under which the walk may meet one of the files: in its folder
// resolved, and resolved itself where it is a link.
QSet<QString> resolvedPaths(const QStringList &files)
{
    QSet<QString> paths;
    for (const QString &file : files) {
        const QFileInfo info(file);
        for (const QString &path : {inResolvedFolder(info), info.canonicalFilePath()}) {
            if (!path.isEmpty())
                paths.insert(path);
        }
    }
    return paths;
}

// What the sweep of the screenshot folder shows and compares: the folder's
// path as given and resolved, the referenced files as the bookmarks name
// them and resolved.
struct Sweep
{
    QString shown;
    QString resolved;
    QStringList referenced;
    QSet<QString> kept;
};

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
    QString resolvedScreenshotDir(const Folder &screenshots) const;
    void removeLeftovers(const QStringList &referenced) const;
    void removeLeftoversIn(const Sweep &sweep, const Folder &parent, const QByteArray &name,
                           const QString &relative) const;

    SettingsModel *const q;
    const QString settingsDir;
    // Without a settings directory nothing goes to disk; values live here.
    const bool inMemory;
    // Holds the history as one string list under historyArray, not as a settings array with an
    // entry per index.
    QVariantMap memory;
    QStringList serverHistory;
    QString server;
    QString language;
    QString namingConvention;
    int settingVisibility = 0;
    // Put straight in front of per-user keys, without a separator: user "op1" stores its language
    // under "op1language". Empty for the values used without a user.
    QString user;
};

// The key must already carry the user prefix where one applies; load() and readValue() add it.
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
    // The local object writes its change out when it is destroyed at the end of the function.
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

// Builds its keys from user, which must therefore be set before the call.
void SettingsModel::Private::load()
{
    server = value(serverKey, defaultServer).toString();
    language = value(user + languageKey, defaultLanguage).toString();
    namingConvention = value(user + namingConventionKey, defaultNamingConvention).toString();
    settingVisibility = value(user + settingVisibilityKey, 0).toInt();
    serverHistory = readHistory();
    // The default addresses stay in the member and reach the storage only with the next
    // setServer().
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

    // Built after pruning, so that a file named only by a pruned bookmark counts as a leftover.
    QStringList referenced;
    for (const Bookmark &bookmark : qAsConst(bookmarks)) {
        // Two fields are enough here, while dated() asks for three: an undated bookmark still
        // protects the file it names.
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
    // Sorting puts the next one to go at the end. With 63 bookmarks the last three are taken,
    // dated ones with missing or oldest files before any undated one.
    std::sort(bookmarks.begin(), bookmarks.end(), isNewer);
    while (bookmarks.size() > maxBookmarks) {
        const Bookmark oldest = bookmarks.takeLast();
        if (oldest.dated())
            deleteBookmarkFile(oldest.fields.at(1));
        settings.remove(oldest.key);
        qDebug().noquote() << "Removing the oldest bookmark:" << oldest.key;
    }
}

// A bookmark value may name any path; only screenshots are ours to delete,
// and a link is followed neither in nor out of their folder.
void SettingsModel::Private::deleteBookmarkFile(const QString &file) const
{
    const QFileInfo info(file);
    const QString target = info.canonicalFilePath();
    if (target.isEmpty())
        return;
    const Folder screenshots(screenshotDir());
    const QString folder = resolvedScreenshotDir(screenshots);
    const QString path = inResolvedFolder(info);
    if (!folder.isEmpty() && isBelow(path, folder) && isBelow(target, folder))
        removeBelow(screenshots, path.mid(folder.size() + 1));
    else
        qDebug().noquote() << "Leaving the file of a removed bookmark outside the screenshot folder:" << file;
}

// The resolved path of the screenshot folder as it was opened; empty when it
// is missing or a link, which could lead anywhere.
QString SettingsModel::Private::resolvedScreenshotDir(const Folder &screenshots) const
{
    const QString path = QFileInfo(screenshotDir()).canonicalFilePath();
    return screenshots.is(path) ? path : QString();
}

// Referenced files are compared by their resolved paths, so that neither a
// link on the way to the settings nor one a bookmark names nor a path
// spelled another way hides a reference.
void SettingsModel::Private::removeLeftovers(const QStringList &referenced) const
{
    const Folder screenshots(screenshotDir());
    const QString resolved = resolvedScreenshotDir(screenshots);
    if (resolved.isEmpty())
        return;
    const Sweep sweep{QFileInfo(screenshotDir()).absoluteFilePath(), resolved, referenced, resolvedPaths(referenced)};
    for (const QByteArray &firstName : screenshots.entries()) {
        const Folder first(screenshots, firstName);
        const QString firstPath = QLatin1Char('/') + QFile::decodeName(firstName);
        for (const QByteArray &secondName : first.entries())
            removeLeftoversIn(sweep, first, secondName, firstPath + QLatin1Char('/') + QFile::decodeName(secondName));
    }
}

// The second-level folder name in parent, at relative below the screenshot folder.
void SettingsModel::Private::removeLeftoversIn(const Sweep &sweep, const Folder &parent, const QByteArray &name,
                                               const QString &relative) const
{
    const Folder folder(parent, name);
    if (!folder.isOpen())
        return;
    QList<QByteArray> entries = folder.entries();
    for (int i = entries.size() - 1; i >= 0; --i) {
        const QString entry = relative + QLatin1Char('/') + QFile::decodeName(entries.at(i));
        if (sweep.kept.contains(sweep.resolved + entry))
            continue;
        folder.removeFile(entries.at(i));
        qDebug().noquote() << "Removed leftover file" << sweep.shown + entry << sweep.referenced;
        entries.removeAt(i);
    }
    if (entries.isEmpty()) {
        qDebug().noquote() << "Removing leftover directory" << sweep.shown + relative;
        parent.removeFolder(name);
    }
}

SettingsModel::SettingsModel(const QString &settingsDir, QObject *parent)
    : QObject(parent)
    , d(new Private(this, settingsDir))
{
    // No user is set yet, so this reads the values without a prefix.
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
    // Taking the address out first keeps it in the list once: a, b, c becomes c, a, b when c is
    // set. It also frees a place, so choosing a known address from a full list of ten drops no
    // other.
    d->serverHistory.removeAll(server);
    d->serverHistory.removeAll(bareScheme);
    if (d->serverHistory.size() >= maxHistory)
        d->serverHistory.removeLast();
    d->serverHistory.prepend(server);
    // Stored before the signals, so a slot that reads the file finds the new state.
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

// The value stays 0; its notify signal is what counts. A QML binding that passes upd to
// readValue() is evaluated again after each writeValue().
int SettingsModel::upd() const
{
    return 0;
}

QVariant SettingsModel::readValue(QString key, QVariant defVal, int upd)
{
    Q_UNUSED(upd)
    return d->value(d->user + key, defVal);
}

// Goes past the cached members: writing "language" here changes the stored value, but language()
// follows only at the next load().
void SettingsModel::writeValue(QString key, QVariant value)
{
    d->setValue(d->user + key, value);
    emit updChanged();
}

bool SettingsModel::deleteLocalFile(QString file)
{
    return QFile::remove(file);
}

// Takes a plain path or a local file URL.
bool SettingsModel::fileExists(QString file)
{
    return QFile::exists(localFileText(file));
}

void SettingsModel::setUser(QString user)
{
    if (user != d->user) {
        // Set before load(), which reads under the new user's keys.
        d->user = user;
        d->load();
        emit userChanged();
    }
    // Runs on each call, also when the user stays the same.
    d->deleteOldestBookmarks();
    // A null user, as setUser() passes, announces the language even if it did not change. An empty
    // string that is not null compares equal to it above but announces nothing here.
    if (user.isNull())
        emit languageChanged();
}

void SettingsModel::setUser()
{
    setUser(QString());
}
