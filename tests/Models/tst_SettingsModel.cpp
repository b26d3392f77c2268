/*
 * Builds a settings file and a tree of screenshots on disk, starts a SettingsModel on them and
 * checks what it reads, writes, signals, prunes and deletes. Pruning bookmarks and sweeping
 * leftover screenshots happen while the model is constructed, so the tests for them lay out their
 * files first and inspect the disk afterwards. init() gives every row empty home and work folders
 * and a new settings folder, which helpers and tests share through m_settingsDir. The helpers
 * write through short-lived QSettings objects, whose destruction puts the values on disk before
 * the model or a plain file read needs them.
 */
#include "Models/SettingsModel.h"

#include "TestFileReader.h"
#include "TestFileWriter.h"
#include "TestHome.h"
#include "TestLogRecorder.h"

#include <QtTest>

#include <atomic>

namespace {

// What a model without a stored history starts with. The order counts, as the tests compare whole
// lists.
const QStringList defaultHistory = {"demo", "https://192.168.2.10", "https://10.0.0.10"};
const QStringList trustedThumbs
    = {"0123456789ABCDEF0123456789ABCDEF01234567", "89ABCDEF0123456789ABCDEF0123456789ABCDEF"};

QString bookmarkKey(int index)
{
    // Padded to three digits, 7 gives bookmarkObject007, so sorting the keys as text also sorts
    // them by number up to 999.
    return QStringLiteral("bookmarkObject%1").arg(index, 3, 10, QLatin1Char('0'));
}

// Name, screenshot file, time stamp and note, as the client stores them.
QString datedBookmark(const QString &file)
{
    // The time stamp is the same in every bookmark, so which one is oldest is decided by the
    // modification time that makeFile() sets on the file.
    return QStringLiteral("Shot.:.") + file + QStringLiteral(".:.2024-05-01T10:00:00.:.note");
}

// Every file and folder below dir, relative to it.
QStringList treeBelow(const QString &dir)
{
    QStringList entries;
    // Hidden is needed for names with a leading dot, such as the settings folder, and System for
    // links whose target is gone. Links are listed but not followed, as FollowSymlinks is not set.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order, and the callers compare two of these lists.
    entries.sort();
    return entries;
}

// Empties dir but keeps it, as it may be the working directory.
bool clearDir(const QString &dir)
{
    bool cleared = true;
    for (const QFileInfo &entry :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // isDir() follows links, so without the second test a link to a folder would have the
        // contents of its target removed. A link goes to QFile::remove() instead, which deletes
        // just the link.
        if (entry.isDir() && !entry.isSymLink())
            cleared &= QDir(entry.filePath()).removeRecursively();
        else
            cleared &= QFile::remove(entry.filePath());
    }
    return cleared;
}

} // namespace

class tst_SettingsModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void firstStart();
    void serverHistory_data();
    void serverHistory();
    void serverUnchanged_data();
    void serverUnchanged();
    void userPrefix();
    void writersPersist_data();
    void writersPersist();
    void fileExists_data();
    void fileExists();

    void oldestBookmarkPruned();
    void emptyBookmarkRemoved_data();
    void emptyBookmarkRemoved();
    void prunedFileOutsideScreenshots_data();
    void prunedFileOutsideScreenshots();
    void undatedBookmarksSortAsNewest_data();
    void undatedBookmarksSortAsNewest();
    void leftoverScreenshots();
    void referencedScreenshotsKept_data();
    void referencedScreenshotsKept();
    void linkedScreenshotFolderIsLeftAlone();
    void folderSwappedForLinkDuringTheSweep();

    void emptySettingsDirTouchesNothing();
    void trustedCertificatesSurvive();

private:
    QString settingsFile() const { return m_settingsDir + "/settings.ini"; }
    QString screenshots() const { return m_settingsDir + "/Screenshots"; }
    QString expanded(QString path) const;
    void recordSignals(SettingsModel &model);
    void writeArray(const QString &array, const QString &key, const QStringList &values);
    void writeValue(const QString &key, const QVariant &value);
    QString makeFile(const QString &path, int ageMinutes);
    bool writeDatedBookmarks(int count, const QString &folder);
    QStringList bookmarkKeys() const;
    QStringList trustedList() const;

    TestHome m_testHome;
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_settingsDir;
    // The one reference time for all files of a row, so the distance between two ages is exact
    // however long it takes to create the files.
    QDateTime m_now;
    // Names of the emitted signals in order of emission; tests clear it between steps to see each
    // step's signals alone.
    QStringList m_signals;
};

void tst_SettingsModel::initTestCase()
{
    // A failure here keeps Qt Test from running any test, and so keeps init() from emptying the
    // folders that m_testHome names.
    QVERIFY(m_testHome.isValid());
}

void tst_SettingsModel::init()
{
    // Qt Test calls init() before each data row, not just before each function, so no row sees the
    // files or links of the one before.
    for (const QString &path : {m_testHome.homePath(), m_testHome.workPath()})
        QVERIFY(clearDir(path));
    // Replacing the pointer destroys the previous temporary folder along with its contents.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_settingsDir = m_dir->filePath(".tavi");
    QVERIFY(QDir().mkpath(m_settingsDir));
    m_now = QDateTime::currentDateTime();
    m_signals.clear();
}

// "$SETTINGS" and "$HOME" stand for this test's directories in table rows.
QString tst_SettingsModel::expanded(QString path) const
{
    // Qt Test runs a _data function before init(), when this row's folder does not exist yet, so
    // the rows hold placeholders that are filled in here. All occurrences are replaced, which lets
    // one string name both ends of a link.
    path.replace("$SETTINGS", m_settingsDir);
    return path.replace("$HOME", m_testHome.homePath());
}

void tst_SettingsModel::recordSignals(SettingsModel &model)
{
    // The outer lambda binds a name and returns the slot for it. Signals emitted before
    // recordSignals() is called are not seen, which tests use to leave out those of the setup.
    const auto record = [this](const char *name) { return [this, name] { m_signals << name; }; };
    connect(&model, &SettingsModel::serverHistoryChanged, this, record("serverHistoryChanged"));
    connect(&model, &SettingsModel::serverChanged, this, record("serverChanged"));
    connect(&model, &SettingsModel::languageChanged, this, record("languageChanged"));
    connect(&model, &SettingsModel::settingVisibilityChanged, this, record("settingVisibilityChanged"));
    connect(&model, &SettingsModel::userChanged, this, record("userChanged"));
    connect(&model, &SettingsModel::updChanged, this, record("updChanged"));
}

void tst_SettingsModel::writeArray(const QString &array, const QString &key, const QStringList &values)
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    // The size is stored with the array, so an empty list is written as an array of size 0 and not
    // as a missing one.
    settings.beginWriteArray(array, values.size());
    for (int i = 0; i < values.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(key, values.at(i));
    }
    settings.endArray();
}

void tst_SettingsModel::writeValue(const QString &key, const QVariant &value)
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
}

// Creates the file (and its folders) and makes it ageMinutes old.
QString tst_SettingsModel::makeFile(const QString &path, int ageMinutes)
{
    if (!writeTestFile(path, "png"))
        return QString();
    QFile file(path);
    // setFileTime() works only on an open file. ReadWrite keeps the content, and as nothing is
    // written afterwards the modification time stays as set.
    if (!file.open(QIODevice::ReadWrite)
        || !file.setFileTime(m_now.addSecs(-60 * ageMinutes), QFileDevice::FileModificationTime))
        return QString();
    // An empty string stands for failure throughout, so callers test the returned path and not a
    // flag.
    return QFileInfo(path).absoluteFilePath();
}

// Bookmarks 0 to count - 1, each with a file in folder that is as many minutes old.
bool tst_SettingsModel::writeDatedBookmarks(int count, const QString &folder)
{
    for (int i = 0; i < count; ++i) {
        // File 0 is the newest and file count - 1 the oldest: with a count of 61 the ages run from
        // 0 to 60 minutes and bookmarkObject060 is the one over the limit of 60.
        const QString file = makeFile(folder + QStringLiteral("/%1.png").arg(i), i);
        if (file.isEmpty())
            return false;
        writeValue(bookmarkKey(i), datedBookmark(file));
    }
    return true;
}

QStringList tst_SettingsModel::bookmarkKeys() const
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    // filter() looks for the text anywhere in the key and heeds case, so
    // bookmarks/emptybookmarkObject is counted while BookmarkObject is not.
    return settings.allKeys().filter("bookmarkObject");
}

QStringList tst_SettingsModel::trustedList() const
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QStringList thumbs;
    // Returns the stored size, or 0 without such an array; the loop then does nothing and the list
    // stays empty.
    const int size = settings.beginReadArray("trustedCertificates");
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        thumbs << settings.value("trustedThumbs").toString();
    }
    return thumbs;
}

void tst_SettingsModel::firstStart()
{
    SettingsModel model(m_settingsDir);

    QCOMPARE(model.server(), QStringLiteral("demo"));
    QCOMPARE(model.serverHistory(), defaultHistory);
    QCOMPARE(model.language(), QStringLiteral("en-US-IEC"));
    QCOMPARE(model.settingVisibility(), 0);
    // No user means a null string, not merely an empty one.
    QVERIFY(model.user().isNull());
    // An unknown key yields the fallback that the caller passes.
    QCOMPARE(model.readValue("anything", 5).toInt(), 5);
    QVERIFY2(!QFile::exists(settingsFile()), "defaults are not written back");
}

void tst_SettingsModel::serverHistory_data()
{
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("expected");

    // Ten entries, the most the history keeps, as the second row shows: with "new" in front, h9
    // falls off the end.
    const QStringList full = {"h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9"};
    QTest::newRow("known address of a full history moves to the front")
        << full << "h5" << QStringList{"h5", "h0", "h1", "h2", "h3", "h4", "h6", "h7", "h8", "h9"};
    // Contrast with the row above, where h5 is only moved: the length stays at ten and nothing is
    // lost.
    QTest::newRow("new address to a full history drops the last")
        << full << "new" << QStringList{"new", "h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"};
    QTest::newRow("bare scheme entry disappears")
        << QStringList{"h0", "https://", "h1", "https://"} << "new" << QStringList{"new", "h0", "h1"};
    QTest::newRow("default history is the start") << QStringList() << "new" << (QStringList{"new"} + defaultHistory);
}

void tst_SettingsModel::serverHistory()
{
    QFETCH(QStringList, history);
    QFETCH(QString, server);
    QFETCH(QStringList, expected);
    // The current server is left out of the stored history on purpose of the comparison: no
    // expected list contains "current", so changing the server adds the new address but not the
    // old one.
    writeValue("server", "current");
    writeArray("serverHistory", "history", history);

    SettingsModel model(m_settingsDir);
    recordSignals(model);
    model.setServer(server);

    QCOMPARE(model.server(), server);
    QCOMPARE(model.serverHistory(), expected);
    // One signal each and in this order, even when the history also loses entries in the same
    // call.
    QCOMPARE(m_signals, (QStringList{"serverChanged", "serverHistoryChanged"}));
    // A second model on the same file shows that the change was stored and does not live in the
    // first model alone.
    SettingsModel reloaded(m_settingsDir);
    QCOMPARE(reloaded.server(), server);
    QCOMPARE(reloaded.serverHistory(), expected);
}

void tst_SettingsModel::serverUnchanged_data()
{
    QTest::addColumn<QString>("server");

    QTest::newRow("current server") << "current";
    QTest::newRow("empty text") << "";
}

void tst_SettingsModel::serverUnchanged()
{
    QFETCH(QString, server);
    writeValue("server", "current");
    writeArray("serverHistory", "history", {"current", "https://", "other"});
    // Taken as raw bytes before the model exists, so the comparison at the end also catches a
    // rewrite by the constructor.
    const QByteArray before = readTestFile(settingsFile());

    SettingsModel model(m_settingsDir);
    recordSignals(model);
    model.setServer(server);

    QCOMPARE(model.server(), QStringLiteral("current"));
    QCOMPARE(model.serverHistory(), (QStringList{"current", "https://", "other"}));
    QVERIFY(m_signals.isEmpty());
    QCOMPARE(readTestFile(settingsFile()), before);
}

void tst_SettingsModel::userPrefix()
{
    // Each value of a user is stored under the user's name put directly before the key, without a
    // separator: user "u" and key "x" give "ux".
    writeValue("x", "plain");
    writeValue("ux", "prefixed");
    writeValue("language", "en-GB");
    writeValue("ulanguage", "de-DE");
    writeValue("usettingVisibility", 2);

    SettingsModel model(m_settingsDir);
    recordSignals(model);
    model.setUser();
    // The user was null already, so userChanged stays away, while languageChanged comes all the
    // same.
    QCOMPARE(m_signals, QStringList{"languageChanged"});

    m_signals.clear();
    model.setUser("u");
    // With a name, only userChanged is emitted, although language and visibility read differently
    // afterwards; a listener has to read both again on userChanged.
    QCOMPARE(m_signals, QStringList{"userChanged"});
    QCOMPARE(model.user(), QStringLiteral("u"));
    QCOMPARE(model.language(), QStringLiteral("de-DE"));
    QCOMPARE(model.settingVisibility(), 2);
    QCOMPARE(model.readValue("x").toString(), QStringLiteral("prefixed"));
    QCOMPARE(model.readValue("missing", "fallback").toString(), QStringLiteral("fallback"));
    // Stored after setUser(), so readValue() must look at the settings when it is called and
    // cannot rely on values gathered at the switch.
    writeValue("ulate", "written elsewhere");
    QCOMPARE(model.readValue("late").toString(), QStringLiteral("written elsewhere"));

    m_signals.clear();
    model.writeValue("y", "value");
    QCOMPARE(m_signals, QStringList{"updChanged"});
    // Read through a separate QSettings to see the real key: the value belongs under "uy", and a
    // plain "y" would leak it to the state without a user.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("uy").toString(), QStringLiteral("value"));
    QVERIFY(!settings.contains("y"));

    m_signals.clear();
    // Back to no user: both signals come, userChanged first, and the unprefixed values are in
    // force again.
    model.setUser();
    QCOMPARE(m_signals, (QStringList{"userChanged", "languageChanged"}));
    QVERIFY(model.user().isNull());
    QCOMPARE(model.language(), QStringLiteral("en-GB"));
    QCOMPARE(model.readValue("x").toString(), QStringLiteral("plain"));
}

void tst_SettingsModel::writersPersist_data()
{
    QTest::addColumn<QString>("user");

    QTest::newRow("no user") << QString();
    QTest::newRow("a user") << QStringLiteral("operator");
}

void tst_SettingsModel::writersPersist()
{
    QFETCH(QString, user);
    {
        SettingsModel model(m_settingsDir);
        // Before recordSignals(), so that the signals of switching the user stay out of the list
        // checked below.
        model.setUser(user);
        recordSignals(model);
        model.setSettingVisibility(3);
        // Setting the same value again must emit nothing; the list below would otherwise hold the
        // name twice.
        model.setSettingVisibility(3);
        model.setLanguage("de-DE");
        model.setLanguage("de-DE");
        QCOMPARE(m_signals, (QStringList{"settingVisibilityChanged", "languageChanged"}));
    }

    // A new model after the first one is gone, so the values can only come from the file.
    SettingsModel model(m_settingsDir);
    model.setUser(user);
    QCOMPARE(model.settingVisibility(), 3);
    QCOMPARE(model.language(), QStringLiteral("de-DE"));
    // What was written for the user must not show without one. Nothing is stored under the plain
    // keys, so the built-in defaults 0 and en-US-IEC return.
    if (!user.isEmpty()) {
        model.setUser();
        QCOMPARE(model.settingVisibility(), 0);
        QCOMPARE(model.language(), QStringLiteral("en-US-IEC"));
    }
}

void tst_SettingsModel::fileExists_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("exists");

    QTest::newRow("plain path") << "$SETTINGS/a shot.png" << true;
    // The blank stands as it is in this URL and as %20 in the next; both spellings have to find
    // the same file.
    QTest::newRow("file URL") << "file://$SETTINGS/a shot.png" << true;
    QTest::newRow("percent-encoded file URL") << "file://$SETTINGS/a%20shot.png" << true;
    QTest::newRow("missing file") << "$SETTINGS/other.png" << false;
}

void tst_SettingsModel::fileExists()
{
    QFETCH(QString, file);
    QFETCH(bool, exists);
    QVERIFY(!makeFile(m_settingsDir + "/a shot.png", 0).isEmpty());

    SettingsModel model(m_settingsDir);
    QCOMPARE(model.fileExists(expanded(file)), exists);
}

void tst_SettingsModel::oldestBookmarkPruned()
{
    // Ages in a shuffled order, so neither the first nor the last key is oldest.
    QStringList files;
    int oldest = 0;
    for (int i = 0; i < 61; ++i) {
        // 61 is prime, so i * 37 % 61 takes each value from 0 to 60 once and the ages are 1 to 61
        // without repeats. For i = 28 the product is 1036, the remainder 60 and the age 61, which
        // makes bookmark 28 the oldest.
        const int age = (i * 37) % 61 + 1;
        files << makeFile(screenshots() + QStringLiteral("/a/shot%1.png").arg(i), age);
        QVERIFY(!files.last().isEmpty());
        writeValue(bookmarkKey(i), datedBookmark(files.last()));
        if (age == 61)
            oldest = i;
    }
    QVERIFY(oldest != 0 && oldest != 60);

    TestLogRecorder log;
    SettingsModel model(m_settingsDir);

    // One message exactly: 61 bookmarks against a limit of 60 leave one to remove.
    QCOMPARE(log.matching("Removing the oldest bookmark:"),
             QStringList{"Removing the oldest bookmark: " + bookmarkKey(oldest)});
    const QStringList keys = bookmarkKeys();
    QCOMPARE(keys.size(), 60);
    QVERIFY(!keys.contains(bookmarkKey(oldest)));
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(QFile::exists(files.at(i)), i != oldest);
}

void tst_SettingsModel::emptyBookmarkRemoved_data()
{
    QTest::addColumn<int>("dated");

    QTest::newRow("alone") << 0;
    QTest::newRow("among a few") << 3;
    // The empty bookmark is removed as well as the one over the limit, and does not use up a
    // place: 61 dated ones end as 60.
    QTest::newRow("among more than the limit") << 61;
}

void tst_SettingsModel::emptyBookmarkRemoved()
{
    QFETCH(int, dated);
    QVERIFY(writeDatedBookmarks(dated, screenshots() + "/a"));
    // Three separators with nothing between them, so four empty fields. The key lies in a group
    // and has a prefix, yet still counts as a bookmark.
    writeValue("bookmarks/emptybookmarkObject", ".:..:..:.");
    writeValue("BookmarkObject", ".:..:..:.");

    SettingsModel model(m_settingsDir);

    const QStringList keys = bookmarkKeys();
    QCOMPARE(keys.size(), qMin(dated, 60));
    QVERIFY(!keys.contains("bookmarks/emptybookmarkObject"));
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QVERIFY2(settings.contains("BookmarkObject"), "the key is matched case-sensitively");
}

void tst_SettingsModel::prunedFileOutsideScreenshots_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("inside the folder") << "$SETTINGS/Screenshots/a/old.png"
                                       << "" << true;
    QTest::newRow("in the home folder") << "$HOME/old.png"
                                        << "" << false;
    QTest::newRow("in a folder with a longer name") << "$SETTINGS/Screenshots2/a/old.png"
                                                    << "" << false;
    // Starts with the screenshot folder's path but resolves to $SETTINGS/old.png, so comparing the
    // beginning of the text would not be enough.
    QTest::newRow("path climbing out") << "$SETTINGS/Screenshots/a/../../old.png"
                                       << "" << false;
    // This row and the next need both ends inside: neither a link within the folder to a file
    // outside nor the reverse may cost a file.
    QTest::newRow("link inside to a file outside") << "$SETTINGS/Screenshots/a/old.png"
                                                   << "$HOME/target.png" << false;
    QTest::newRow("link outside to a file inside") << "$HOME/old.png"
                                                   << "$SETTINGS/Screenshots/a/target.png" << false;
}

void tst_SettingsModel::prunedFileOutsideScreenshots()
{
    QFETCH(QString, file);
    QFETCH(QString, linkTarget);
    QFETCH(bool, deleted);
    // These fill the limit with ages 0 to 59 minutes and also create Screenshots/a, which the link
    // and the path climbing out of it depend on.
    QVERIFY(writeDatedBookmarks(60, screenshots() + "/a"));
    file = expanded(file);
    linkTarget = expanded(linkTarget);
    const QString realFile = linkTarget.isEmpty() ? file : linkTarget;
    // The age goes on the real file. At 1000 minutes it is far older than the other 60, so
    // bookmark 60 is the one pruned.
    QVERIFY(!makeFile(realFile, 1000).isEmpty());
    if (!linkTarget.isEmpty())
        QVERIFY(QFile::link(linkTarget, file));
    writeValue(bookmarkKey(60), datedBookmark(file));

    TestLogRecorder log;
    SettingsModel model(m_settingsDir);

    const QStringList keys = bookmarkKeys();
    QCOMPARE(keys.size(), 60);
    QVERIFY(!keys.contains(bookmarkKey(60)));
    QCOMPARE(QFile::exists(realFile), !deleted);
    // exists() follows links and would be false for a dangling one, so isSymLink() is asked too: a
    // kept file means that the link naming it is kept as well.
    QCOMPARE(QFileInfo(file).isSymLink() || QFileInfo::exists(file), !deleted);
    // The bookmark goes in every row; a file that stays behind has to be reported once.
    QCOMPARE(log.matching("outside the screenshot folder").size(), deleted ? 0 : 1);
}

void tst_SettingsModel::undatedBookmarksSortAsNewest_data()
{
    QTest::addColumn<int>("undated");
    QTest::addColumn<int>("dated");

    QTest::newRow("undated among dated") << 30 << 35;
    QTest::newRow("undated beyond the limit") << 70 << 3;
}

// Undated bookmarks (fewer than three fields) interleaved with dated ones in
// key order; the pruned ones are the oldest dated ones, then the undated ones
// with the last keys. Their files are never deleted.
void tst_SettingsModel::undatedBookmarksSortAsNewest()
{
    QFETCH(int, undated);
    QFETCH(int, dated);
    QStringList undatedKeys;
    QMap<int, QString> datedByAge;
    QMap<QString, QString> fileOf;
    for (int i = 0, u = 0, d = 0; u < undated || d < dated; ++i) {
        const QString key = bookmarkKey(i);
        // While both kinds are left, odd numbers become dated and even ones undated; when one kind
        // is used up, the other fills the rest. With 30 and 35, numbers 0 to 59 alternate and 60
        // to 64 are dated.
        const bool isDated = d < dated && (u >= undated || i % 2);
        // 997 is prime and i stays far below it, so no two ages are equal and none overwrites
        // another in datedByAge.
        const int age = (i * 37) % 997 + 1;
        const QString file = makeFile(screenshots() + QStringLiteral("/a/%1.png").arg(i), age);
        QVERIFY(!file.isEmpty());
        fileOf.insert(key, file);
        if (isDated) {
            writeValue(key, datedBookmark(file));
            datedByAge.insert(age, key);
            ++d;
        } else {
            // Each third undated bookmark has only a name, the others a name and a file, so one
            // and two fields are both covered.
            writeValue(key, u % 3 ? QStringLiteral("Shot.:.") + file : QStringLiteral("Shot"));
            undatedKeys << key;
            ++u;
        }
    }
    // 30 + 35 leaves 5 to prune, all of them dated. 70 + 3 leaves 13: the 3 dated ones and then
    // the last 10 undated ones.
    const int excess = undated + dated - 60;
    QStringList pruned = datedByAge.values();
    // The map sorts by rising age, so it is turned round to take the oldest first.
    std::reverse(pruned.begin(), pruned.end());
    pruned = pruned.mid(0, excess);
    pruned += undatedKeys.mid(undatedKeys.size() - (excess - pruned.size()));

    SettingsModel model(m_settingsDir);

    QStringList expected = undatedKeys + datedByAge.values();
    for (const QString &key : pruned)
        expected.removeAll(key);
    expected.sort();
    QCOMPARE(bookmarkKeys(), expected);
    for (auto it = fileOf.cbegin(); it != fileOf.cend(); ++it) {
        // An undated bookmark may lose its key, but its file must still be there.
        const bool gone = pruned.contains(it.key()) && !undatedKeys.contains(it.key());
        QVERIFY2(QFile::exists(it.value()) != gone, qPrintable(it.key()));
    }
}

void tst_SettingsModel::leftoverScreenshots()
{
    const QString a = screenshots() + "/a";
    const QString home = m_testHome.homePath();
    const QString kept = makeFile(a + "/c/kept.png", 0);
    const QString byUrl = makeFile(a + "/d/by url.png", 0);
    // Only files directly in a second-level folder, as a/b/left.png, are swept. top.png lies one
    // level too high, level.png one too deep, two are named by bookmarks, and two are reached only
    // through links.
    const QStringList survivors = {
        makeFile(a + "/top.png", 0),
        kept,
        byUrl,
        makeFile(a + "/e/third/level.png", 0),
        makeFile(home + "/linked/out.png", 0),
        makeFile(home + "/linkedFirst/sub/out.png", 0),
    };
    const QStringList removed = {makeFile(a + "/b/left.png", 0), makeFile(a + "/c/stray.png", 0)};
    QVERIFY(!survivors.contains(QString()) && !removed.contains(QString()));
    // One link sits where a second-level folder would be and the next where a first-level one
    // would be, as the sweep must follow neither.
    QVERIFY(QFile::link(home + "/linked", a + "/link"));
    QVERIFY(QFile::link(home + "/linkedFirst", screenshots() + "/link"));
    writeValue(bookmarkKey(0), datedBookmark(kept));
    writeValue(bookmarkKey(1), datedBookmark(QUrl::fromLocalFile(byUrl).toString()));

    TestLogRecorder log;
    SettingsModel model(m_settingsDir);

    for (const QString &file : survivors)
        QVERIFY2(QFile::exists(file), qPrintable(file));
    for (const QString &file : removed)
        QVERIFY2(!QFile::exists(file), qPrintable(file));
    // b is empty after the sweep and goes; c still has kept.png and e still has its subfolder, so
    // both stay.
    QVERIFY(!QFileInfo::exists(a + "/b"));
    QVERIFY(QFileInfo::exists(a + "/c"));
    QVERIFY(QFileInfo::exists(a + "/e"));
    // Two files are deleted but three lines are logged, as the folder e/third is treated as a
    // leftover too. The trailing blank in the check below makes the whole path match.
    QCOMPARE(log.matching("Removed leftover file").size(), 3);
    for (const QString &file : removed)
        QCOMPARE(log.matching("Removed leftover file " + file + ' ').size(), 1);
    // A folder inside a second-level folder counts as leftover but is no file to delete.
    QStringList dirs = log.matching("Removing leftover directory");
    dirs.sort();
    QCOMPARE(dirs, (QStringList{"Removing leftover directory " + a + "/b", "Removing leftover directory " + a + "/e"}));
}

void tst_SettingsModel::referencedScreenshotsKept_data()
{
    QTest::addColumn<QString>("settingsDir");
    QTest::addColumn<QString>("reference");
    // Each entry reads "link>target", and split('>') takes it apart after the placeholders are
    // filled in.
    QTest::addColumn<QStringList>("links");

    const QString b = "$SETTINGS/Screenshots/a/b";
    QTest::newRow("plain path") << "$SETTINGS" << b + "/shot.png" << QStringList();
    QTest::newRow("file URL") << "$SETTINGS"
                              << "file://" + b + "/shot.png" << QStringList();
    QTest::newRow("path spelled with /./") << "$SETTINGS" << b + "/./shot.png" << QStringList();
    QTest::newRow("path through a link to its folder") << "$SETTINGS"
                                                       << "$HOME/shots/shot.png" << QStringList{"$HOME/shots>" + b};
    QTest::newRow("link elsewhere in the folder to it")
        << "$SETTINGS"
        << "$SETTINGS/Screenshots/a/c/link.png" << QStringList{"$SETTINGS/Screenshots/a/c/link.png>" + b + "/shot.png"};
    QTest::newRow("settings reached through a link")
        << "$HOME/settings" << b + "/shot.png" << QStringList{"$HOME/settings>$SETTINGS"};
    QTest::newRow("settings and reference through a link")
        << "$HOME/settings"
        << "$HOME/settings/Screenshots/a/b/shot.png" << QStringList{"$HOME/settings>$SETTINGS"};
}

// However the bookmark or the model names it, a referenced screenshot stays;
// a stray one beside it goes.
void tst_SettingsModel::referencedScreenshotsKept()
{
    QFETCH(QString, settingsDir);
    QFETCH(QString, reference);
    QFETCH(QStringList, links);
    const QString shot = makeFile(screenshots() + "/a/b/shot.png", 0);
    const QString stray = makeFile(screenshots() + "/a/b/stray.png", 0);
    QVERIFY(!shot.isEmpty() && !stray.isEmpty());
    for (const QString &link : links) {
        const QStringList ends = expanded(link).split('>');
        // A link cannot be created in a folder that is missing, as Screenshots/a/c is at this
        // point.
        QVERIFY(QDir().mkpath(QFileInfo(ends.first()).path()));
        QVERIFY(QFile::link(ends.last(), ends.first()));
    }
    writeValue(bookmarkKey(0), datedBookmark(expanded(reference)));

    SettingsModel model(expanded(settingsDir));

    QVERIFY(QFile::exists(shot));
    QVERIFY(!QFile::exists(stray));
    // exists() follows the link, so this checks link and target together.
    for (const QString &link : links)
        QVERIFY(QFileInfo::exists(expanded(link).split('>').first()));
}

void tst_SettingsModel::linkedScreenshotFolderIsLeftAlone()
{
    const QString elsewhere = m_testHome.homePath() + "/elsewhere";
    const QString leftover = makeFile(elsewhere + "/a/b/leftover.png", 0);
    const QString oldest = makeFile(elsewhere + "/a/oldest.png", 1000);
    QVERIFY(!leftover.isEmpty() && !oldest.isEmpty());
    // The files are made under their real path first; from here on the screenshot folder itself is
    // a link to elsewhere.
    QVERIFY(QFile::link(elsewhere, screenshots()));
    // Kept out of the screenshot folder, as writing there would now go through the link. They fill
    // the limit, so bookmark 60 with its 1000 minutes is pruned.
    QVERIFY(writeDatedBookmarks(60, m_settingsDir + "/other"));
    writeValue(bookmarkKey(60), datedBookmark(screenshots() + "/a/oldest.png"));

    SettingsModel model(m_settingsDir);

    QVERIFY(!bookmarkKeys().contains(bookmarkKey(60)));
    QVERIFY(QFile::exists(oldest));
    QVERIFY(QFile::exists(leftover));
}

// The folder b is a folder while it is listed and a link to one outside
// when its files are removed, again and again.
void tst_SettingsModel::folderSwappedForLinkDuringTheSweep()
{
    const QString outside = m_testHome.homePath() + "/outside";
    const QString b = screenshots() + "/a/b";
    const QString parked = screenshots() + "/a/parked";
    QStringList names;
    for (int i = 0; i < 50; ++i) {
        // The same names are used outside and in the parked folder, so a deletion that goes by
        // name through the link would hit a file outside.
        names << QStringLiteral("shot%1.png").arg(i);
        QVERIFY(!makeFile(outside + '/' + names.last(), 0).isEmpty());
    }
    QVERIFY(QDir().mkpath(parked));

    // Written by this thread and read by the other; a plain bool would be a data race.
    std::atomic<bool> stop{false};
    QScopedPointer<QThread> swapper(QThread::create([&] {
        while (!stop) {
            QDir().rename(parked, b);
            QThread::usleep(50);
            QDir().rename(b, parked);
            QFile::link(outside, b);
            QThread::usleep(50);
            // Removes the link itself and leaves its target alone, so the swapper never deletes a
            // file outside.
            QFile::remove(b);
        }
    }));
    swapper->start();
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 2000) {
        // Refilled where it is parked only: a write through the link would refill outside.
        for (const QString &name : qAsConst(names)) {
            QFile file(parked + '/' + name);
            // Opening fails while the folder is away under its other name; that file is then
            // skipped in this round.
            if (file.open(QIODevice::WriteOnly))
                file.write("png");
        }
        SettingsModel model(m_settingsDir);
    }
    stop = true;
    // The thread uses local variables by reference and must have ended before they are destroyed
    // and before the files are counted.
    QVERIFY(swapper->wait(10000));

    // Collected rather than checked one by one, so that a failure names the files that are gone.
    QStringList deleted;
    for (const QString &name : qAsConst(names)) {
        if (!QFile::exists(outside + '/' + name))
            deleted << name;
    }
    QCOMPARE(deleted, QStringList());
}

void tst_SettingsModel::emptySettingsDirTouchesNothing()
{
    const QString work = m_testHome.workPath();
    const QString home = m_testHome.homePath();
    // With an empty folder name the path could turn out relative, to the working directory, or
    // start at the root. The files here catch the first case, the two flags below the second.
    QVERIFY(writeTestFile(work + "/settings.ini", "[General]\nserver=trap\n"));
    QVERIFY(!makeFile(work + "/Screenshots/a/b/trap.png", 0).isEmpty());
    const QStringList workBefore = treeBelow(work);
    const QStringList homeBefore = treeBelow(home);
    // The machine may have such files of its own, so the state before is compared and not plain
    // absence.
    const bool rootSettings = QFileInfo::exists("/settings.ini");
    const bool rootScreenshots = QFileInfo::exists("/Screenshots");

    {
        // Braces are needed: with round brackets this would declare a function.
        SettingsModel model{QString()};
        QCOMPARE(model.server(), QStringLiteral("demo"));
        QCOMPARE(model.serverHistory(), defaultHistory);
        model.setServer("https://192.168.7.1");
        model.setLanguage("de-DE");
        model.setSettingVisibility(4);
        model.writeValue("key", 7);
        // Without a file the values are held in memory, so reading back works as long as the model
        // lives.
        QCOMPARE(model.readValue("key").toInt(), 7);
        QCOMPARE(model.serverHistory(), QStringList{"https://192.168.7.1"} + defaultHistory);

        model.setUser("u");
        QCOMPARE(model.language(), QStringLiteral("en-US-IEC"));
        // Values in memory are kept apart by user too, while the server is common to all users.
        QVERIFY(!model.readValue("key").isValid());
        QCOMPARE(model.server(), QStringLiteral("https://192.168.7.1"));
        model.setUser();
        QCOMPARE(model.language(), QStringLiteral("de-DE"));
        QCOMPARE(model.settingVisibility(), 4);
        QCOMPARE(model.readValue("key").toInt(), 7);
        QCOMPARE(model.serverHistory(), QStringList{"https://192.168.7.1"} + defaultHistory);
    }

    // Compared after the block, so a write during the destruction of the model would show as well.
    // The trees hold names only, hence the extra look at the content of settings.ini.
    QCOMPARE(treeBelow(work), workBefore);
    QCOMPARE(treeBelow(home), homeBefore);
    QCOMPARE(readTestFile(work + "/settings.ini"), QByteArray("[General]\nserver=trap\n"));
    QCOMPARE(QFileInfo::exists("/settings.ini"), rootSettings);
    QCOMPARE(QFileInfo::exists("/Screenshots"), rootScreenshots);
}

void tst_SettingsModel::trustedCertificatesSurvive()
{
    writeArray("trustedCertificates", "trustedThumbs", trustedThumbs);
    // Together with the empty bookmark and the bare scheme entry this gives the constructor and
    // setServer() something to remove around the trusted list.
    QVERIFY(writeDatedBookmarks(61, screenshots() + "/a/b"));
    writeValue(bookmarkKey(61), ".:..:..:.");
    writeArray("serverHistory", "history", {"https://", "h1"});

    SettingsModel model(m_settingsDir);
    // Checked right after construction as well, to tell damage by the pruning from damage by the
    // setters that follow.
    QCOMPARE(trustedList(), trustedThumbs);
    model.setServer("https://192.168.7.1");
    model.setLanguage("de-DE");
    model.setSettingVisibility(2);
    model.writeValue("key", 1);
    model.setUser("u");
    model.setLanguage("fr-FR");
    model.writeValue("key", 2);
    model.setUser();
    SettingsModel second(m_settingsDir);

    // 61 dated bookmarks less the oldest make 60, and the empty one is gone; this shows that the
    // settings really were rewritten around the list.
    QCOMPARE(bookmarkKeys().size(), 60);
    QCOMPARE(trustedList(), trustedThumbs);
}

QTEST_GUILESS_MAIN(tst_SettingsModel)

#include "tst_SettingsModel.moc"
