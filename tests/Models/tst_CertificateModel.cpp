/*
 * Checks CertificateModel against real key and certificate files: which client pair it uses, how
 * it creates, deletes and restores one, and which server certificates it trusts. initTestCase
 * makes the fixtures once with openssl, and init gives every test a new home directory without a
 * pair and a data directory with the default pair. A test prepares files or settings, builds the
 * model on the two directories, connects the record helpers and then calls the model. The helpers
 * note signals in members of the test object, which are compared along with the files left on
 * disk. Creation runs in the background, so its tests wait for the creating flag to fall again.
 */
#include "Models/CertificateModel.h"

#include "TestFileReader.h"
#include "TestHome.h"
#include "TestOpenssl.h"

#include <QSslCertificateExtension>
#include <QtTest>

namespace {

// These names begin with a slash so that they can be appended directly to a directory path.
const QString keyName = QStringLiteral("/hmi_private.key");
const QString certName = QStringLiteral("/hmi_cert.pem");
// Directory in the home where the previous pair is kept during a creation. Once the creation has
// ended, in whatever way, it must be gone.
const QString copiesDirName = QStringLiteral("/previous_client_pair");

// Replaces the content of an existing file. The file is closed on return, so a reader started
// afterwards sees all of it.
bool writeBytes(const QString &fileName, const QByteArray &data)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// True when no bit for group or others is set. A file that does not exist has no bits either and
// also gives true, so the caller must know that it is there.
bool ownerOnly(const QString &fileName)
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    return !(QFile::permissions(fileName) & others);
}

// Owner, group and other bits, without those Qt adds for the current user.
QFile::Permissions modeOf(const QString &fileName)
{
    return QFile::permissions(fileName) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

// Gives a null certificate when the file is missing or holds no PEM certificate, which the tests
// use as their sign of failure.
QSslCertificate certificateAt(const QString &fileName)
{
    return QSslCertificate(readTestFile(fileName), QSsl::Pem);
}

// Reads RSA keys without a passphrase; another kind gives a null key. The device keys are elliptic
// curve keys and are not read through here.
QSslKey keyAt(const QString &fileName)
{
    return QSslKey(readTestFile(fileName), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
}

// Makes a self-signed pair under the file names the model expects. Success is judged by reading
// both files back, not by the result of openssl.
bool makeRsaPair(const QString &dir, const QString &subject)
{
    // openssl does not create directories, so the target has to exist first.
    QDir().mkpath(dir);
    // With -nodes the key is stored without a passphrase; otherwise openssl would ask for one and
    // keyAt could not read the key.
    runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", subject, "-keyout",
                dir + keyName, "-out", dir + certName});
    return !certificateAt(dir + certName).isNull() && !keyAt(dir + keyName).isNull();
}

// The directory must exist already. The certificate is self-signed, so its issuer is the subject
// given here, and it is valid for 7 days, a number that serverCertDetails checks.
QSslCertificate makeDeviceCertificate(const QString &dir, const QString &subject)
{
    runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "7",
                "-subj", subject, "-keyout", dir + "/device.key", "-out", dir + "/device.pem"});
    return certificateAt(dir + "/device.pem");
}

// The public half of a key file, for telling whether it belongs to a certificate.
QByteArray publicKeyOf(const QString &keyFile)
{
    // In this form the bytes can be compared directly with publicKey().toDer() of a certificate.
    return runOpenssl({"pkey", "-in", keyFile, "-pubout", "-outform", "DER"});
}

// The form in which the model shows and stores thumbprints: 20 bytes of SHA-1 as 40 upper case hex
// digits without separators.
QString thumbPrintOf(const QSslCertificate &cert)
{
    return QString::fromLatin1(cert.digest(QCryptographicHash::Sha1).toHex().toUpper());
}

// A second way to the thumbprint that does not go through Qt, to check the model against. openssl
// prints a label, an equals sign and pairs of digits, so "=AB:CD" becomes "ABCD". Cutting at the
// equals sign keeps the label's wording out of it.
QString thumbPrintByOpenssl(const QString &certFile)
{
    const QByteArray line = runOpenssl({"x509", "-in", certFile, "-noout", "-fingerprint", "-sha1"});
    return QString::fromLatin1(line.mid(line.indexOf('=') + 1).trimmed()).remove(QLatin1Char(':'));
}

// The lines of one section of an INI file, without the section header.
QStringList iniSection(const QString &fileName, const QString &section)
{
    QStringList lines;
    bool inside = false;
    for (const QByteArray &raw : readTestFile(fileName).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Every header switches collecting on or off, so the lines of other sections are left out,
        // as are blank ones.
        if (line.startsWith(QLatin1Char('[')))
            inside = line == QLatin1Char('[') + section + QLatin1Char(']');
        else if (inside && !line.isEmpty())
            lines << line;
    }
    return lines;
}

// Builds the text of an array as QSettings stores it, counted from 1: two thumbprints A and B give
// 1\trustedThumbs=A, 2\trustedThumbs=B and size=2. The server entry is there so that trustServer
// can see that unrelated settings survive.
QByteArray trustedSettings(const QStringList &thumbs)
{
    QByteArray text = "[General]\nserver=demo\n\n[trustedCertificates]\n";
    for (int i = 0; i < thumbs.size(); ++i)
        text += QByteArray::number(i + 1) + "\\trustedThumbs=" + thumbs.at(i).toLatin1() + '\n';
    return text + "size=" + QByteArray::number(thumbs.size()) + '\n';
}

// Sets PATH for one test and puts it back afterwards.
class PathOverride
{
public:
    // The old value is saved before the new one is set. Declare the object before the model, so
    // that the model is destroyed first and sees the changed PATH for its whole life.
    explicit PathOverride(const QString &path)
        : m_old(qgetenv("PATH"))
    {
        qputenv("PATH", path.toLocal8Bit());
    }
    // Done in the destructor because a failing check returns from the test early, and the next
    // tests need the real openssl again.
    ~PathOverride() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

} // namespace

// One object serves all tests, and Qt Test calls init before every test and every data row. The
// _data slots run after initTestCase but before the init of their rows, so they may use the device
// certificates but not the directories of the row.
class tst_CertificateModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readCertificates_data();
    void readCertificates();
    void unreadablePair();
    void defaultPairOfTheBuild();

    void createAndDelete();
    void deleteWhileDefaultsInUse();
    void failingSecondStepRestoresPair();
    void opensslMissing();
    void interruptedCreationIsRecovered_data();
    void interruptedCreationIsRecovered();
    void modelDestroyedWhileCreating();

    void serverCertDetails_data();
    void serverCertDetails();
    void untrustedServerCert_data();
    void untrustedServerCert();
    void trustServer_data();
    void trustServer();
    void acceptedPerAddress();

private:
    void installGeneratedPair();
    void recordSignals(CertificateModel &model);
    void recordCreating(CertificateModel &model);
    void recordCertificates(CertificateModel &model);

    TestHome m_testHome;
    // Filled by initTestCase and afterwards only read or copied from, since all tests share it.
    QTemporaryDir m_fixtures;
    // Resetting the pointer deletes the directory of the test before, with all that the model left
    // in it.
    QScopedPointer<QTemporaryDir> m_dirs;
    QString m_homeDir;
    QString m_dataDir;
    QSslCertificate m_deviceA;
    QSslCertificate m_deviceB;
    QSslCertificate m_deviceWithoutUnits;
    // Values of the creating flag in the order they were signalled; a complete creation,
    // successful or not, gives true and then false.
    QList<bool> m_creating;
    // Goes with m_keys: the entries at one index come from the same signal.
    QList<QSslCertificate> m_certs;
    QList<QSslKey> m_keys;
    QStringList m_signals;
};

void tst_CertificateModel::initTestCase()
{
    QVERIFY(m_testHome.isValid());
    QVERIFY(m_fixtures.isValid());
    // Checked first for a clear message, since all the fixtures depend on it.
    QVERIFY2(!QStandardPaths::findExecutable("openssl").isEmpty(), "openssl is needed");
    // The three pairs have different keys and certificates, so a test can tell which one the model
    // took: the one installed with the program, the user's own, or a stray one.
    QVERIFY(makeRsaPair(m_fixtures.filePath("default"), "/O=Tavi/OU=Default/CN=localhost"));
    QVERIFY(makeRsaPair(m_fixtures.filePath("generated"), "/O=Tavi/OU=Org/CN=localhost"));
    QVERIFY(makeRsaPair(m_fixtures.filePath("other"), "/O=Tavi/OU=Org/CN=other"));

    for (const char *name : {"a", "b", "c"})
        QVERIFY(QDir().mkpath(m_fixtures.filePath(name)));
    // The subjects differ in their units on purpose: two, one and none. The last has two
    // organisations instead, which serverCertDetails expects as the issuer when there are no
    // units.
    m_deviceA = makeDeviceCertificate(m_fixtures.filePath("a"), "/O=Maker/OU=Protection/OU=Relays/CN=a");
    m_deviceB = makeDeviceCertificate(m_fixtures.filePath("b"), "/O=Maker/OU=Protection/CN=b");
    m_deviceWithoutUnits = makeDeviceCertificate(m_fixtures.filePath("c"), "/O=Maker/O=Division/CN=c");
    QVERIFY(!m_deviceA.isNull() && !m_deviceB.isNull() && !m_deviceWithoutUnits.isNull());
}

void tst_CertificateModel::init()
{
    m_dirs.reset(new QTemporaryDir);
    QVERIFY(m_dirs->isValid());
    // The spaces show whether paths reach openssl as single arguments.
    m_homeDir = m_dirs->filePath("home with spaces/.tavi");
    m_dataDir = m_dirs->filePath("share/tavi");
    QVERIFY(QDir().mkpath(m_homeDir));
    QVERIFY(QDir().mkpath(m_dataDir));
    // Only the data directory gets a pair, so a test starts with the defaults unless it puts files
    // into the home itself.
    for (const QString &name : {keyName, certName})
        QVERIFY(QFile::copy(m_fixtures.filePath("default") + name, m_dataDir + name));
    // The object outlives the test, so records of the test before have to go.
    m_creating.clear();
    m_signals.clear();
    m_certs.clear();
    m_keys.clear();
}

// QFile::copy does not overwrite, so the home must not hold a pair yet. A failing check returns
// from this helper alone: the test is marked as failed, but its remaining lines still run.
void tst_CertificateModel::installGeneratedPair()
{
    for (const QString &name : {keyName, certName})
        QVERIFY(QFile::copy(m_fixtures.filePath("generated") + name, m_homeDir + name));
}

// Both signals go into one list, so that their order can be compared; two separate spies would not
// show it.
void tst_CertificateModel::recordSignals(CertificateModel &model)
{
    connect(&model, &CertificateModel::trustCertificate, this,
            [this] { m_signals << QStringLiteral("trustCertificate"); });
    connect(&model, &CertificateModel::serverCertChanged, this,
            [this] { m_signals << QStringLiteral("serverCertChanged"); });
}

// Notes the value the model reports at the moment of the signal, so the flag has to be changed
// before the signal is sent.
void tst_CertificateModel::recordCreating(CertificateModel &model)
{
    connect(&model, &CertificateModel::creatingChanged, this, [this, &model] { m_creating << model.creating(); });
}

// Without a QSignalSpy: QSslKey is no registered meta type.
void tst_CertificateModel::recordCertificates(CertificateModel &model)
{
    connect(&model, &CertificateModel::certificateChanged, this,
            [this](const QSslCertificate &cert, const QSslKey &key) {
                m_certs << cert;
                m_keys << key;
            });
}

void tst_CertificateModel::readCertificates_data()
{
    QTest::addColumn<bool>("keyAtHome");
    QTest::addColumn<bool>("certAtHome");
    QTest::addColumn<bool>("usesDefaults");

    QTest::newRow("generated pair at home") << true << true << false;
    // Half a pair counts as none: a key and a certificate from different places would not belong
    // together.
    QTest::newRow("only the key at home") << true << false << true;
    QTest::newRow("only the certificate at home") << false << true << true;
    QTest::newRow("nothing at home") << false << false << true;
}

void tst_CertificateModel::readCertificates()
{
    QFETCH(bool, keyAtHome);
    QFETCH(bool, certAtHome);
    QFETCH(bool, usesDefaults);

    const QString generated = m_fixtures.filePath("generated");
    if (keyAtHome)
        QVERIFY(QFile::copy(generated + keyName, m_homeDir + keyName));
    if (certAtHome)
        QVERIFY(QFile::copy(generated + certName, m_homeDir + certName));
    const QString expectedDir = usesDefaults ? m_dataDir : m_homeDir;
    const QSslCertificate expectedCert = certificateAt(expectedDir + certName);

    CertificateModel model(m_homeDir, m_dataDir);
    recordCertificates(model);
    // An expected message that does not come fails the test, so these two lines also check which
    // certificate and file the model reports. They must be set up before the call.
    QTest::ignoreMessage(QtDebugMsg, qPrintable("Using certificate with thumbprint: " + thumbPrintOf(expectedCert)));
    QTest::ignoreMessage(QtDebugMsg, qPrintable("cert file: " + expectedDir + certName));
    model.readCertificates();

    // One reading sends one signal, whichever pair it finds.
    QCOMPARE(m_certs.count(), 1);
    QCOMPARE(m_certs.at(0), expectedCert);
    QCOMPARE(m_keys.at(0), keyAt(expectedDir + keyName));
    QCOMPARE(model.defaultCert(), usesDefaults);
    QVERIFY(model.clientCertValid());
    QCOMPARE(model.clientThumbPrint(), thumbPrintOf(expectedCert));
}

// Both files exist, so the model takes the pair at home and does not fall back to the defaults. It
// still sends the signal, with a null certificate and a null key, and reports the client
// certificate as not valid.
void tst_CertificateModel::unreadablePair()
{
    QVERIFY(writeBytes(m_homeDir + keyName, "not a key"));
    QVERIFY(writeBytes(m_homeDir + certName, "not a certificate"));

    CertificateModel model(m_homeDir, m_dataDir);
    recordCertificates(model);
    model.readCertificates();

    QCOMPARE(m_certs.count(), 1);
    QVERIFY(m_certs.at(0).isNull());
    QVERIFY(m_keys.at(0).isNull());
    QVERIFY(!model.clientCertValid());
    QVERIFY(!model.defaultCert());
}

// Looks at the pair the build itself put into its data directory, without a model.
void tst_CertificateModel::defaultPairOfTheBuild()
{
    const QString dir = QStringLiteral(TAVI_DATA_DIR_BUILD);
    const QSslCertificate cert = certificateAt(dir + certName);
    const QSslKey key = keyAt(dir + keyName);

    QVERIFY(!cert.isNull());
    QVERIFY(cert.isSelfSigned());
    QCOMPARE(key.length(), 2048);
    // Equal public halves prove that the key belongs to the certificate.
    QCOMPARE(cert.publicKey().toDer(), publicKeyOf(dir + keyName));
    // 30 years of 365 days.
    QCOMPARE(cert.effectiveDate().daysTo(cert.expiryDate()), qint64(10950));
    bool isAuthority = false;
    for (const QSslCertificateExtension &extension : cert.extensions()) {
        // Qt gives the value of this extension as a map. Without the extension the flag stays
        // false and the test fails.
        if (extension.name() == QLatin1String("basicConstraints"))
            isAuthority = extension.value().toMap().value("ca").toBool();
    }
    QVERIFY(isAuthority);
    // The shared default identity of the installation, for every user of it.
    for (const QString &name : {keyName, certName})
        QVERIFY2(QFile::permissions(dir + name) & QFile::ReadOther, qPrintable(name));
}

void tst_CertificateModel::createAndDelete()
{
    QSettings settings(m_homeDir + "/settings.ini", QSettings::IniFormat);
    // Slash and plus separate the parts of a subject on the openssl command line, so a name
    // containing them has to be escaped. It must come back below as one organisation.
    settings.setValue("clientCertificateSubject/organisation", "Relay/Lab + Test");
    settings.setValue("clientCertificateSubject/commonName", "hmi.example");
    settings.sync();
    // A stale key readable by others; openssl keeps the mode of a file it overwrites.
    QVERIFY(QFile::copy(m_fixtures.filePath("other") + keyName, m_homeDir + keyName));
    QVERIFY(QFile::setPermissions(m_homeDir + keyName,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    CertificateModel model(m_homeDir, m_dataDir);
    recordCertificates(model);
    recordCreating(model);
    model.readCertificates();
    // The stale key alone is no pair, so the defaults are in use while the key still lies where
    // the new one goes.
    QVERIFY(model.defaultCert());

    model.createNewClientCertificate();
    // The call before returns while openssl is at work; this wait runs the event loop until the
    // flag has risen and fallen. The extra parentheses keep the comma in the braces from splitting
    // the macro's arguments.
    QTRY_COMPARE_WITH_TIMEOUT(m_creating, (QList<bool>{true, false}), 60000);

    const QSslCertificate cert = certificateAt(m_homeDir + certName);
    QVERIFY(!cert.isNull());
    // One signal from reading the defaults and one from the finished creation.
    QCOMPARE(m_certs.count(), 2);
    QCOMPARE(m_certs.at(1), cert);
    QCOMPARE(cert.publicKey().toDer(), publicKeyOf(m_homeDir + keyName));
    QVERIFY(!model.defaultCert());
    QVERIFY(QRegularExpression("^[0-9A-F]{40}$").match(model.clientThumbPrint()).hasMatch());
    QCOMPARE(model.clientThumbPrint(), thumbPrintByOpenssl(m_homeDir + certName));
    // Unit and country were not set above, so the model's own defaults have to appear.
    QCOMPARE(cert.subjectInfo(QSslCertificate::OrganizationalUnitName), QStringList{"Org"});
    QCOMPARE(cert.subjectInfo(QSslCertificate::Organization), QStringList{"Relay/Lab + Test"});
    QCOMPARE(cert.subjectInfo(QSslCertificate::CommonName), QStringList{"hmi.example"});
    QCOMPARE(cert.subjectInfo(QSslCertificate::CountryName), QStringList{"DE"});
    // The stale file was readable by group and others, so this holds only if its old mode was not
    // carried over.
    QVERIFY(ownerOnly(m_homeDir + keyName));
    QVERIFY(!QFileInfo::exists(m_homeDir + copiesDirName));

    // Deleting takes effect at once: the files are gone and a third signal brings the default
    // pair, without a further call to readCertificates.
    model.deleteGeneratedCertificate();
    QVERIFY(!QFile::exists(m_homeDir + keyName));
    QVERIFY(!QFile::exists(m_homeDir + certName));
    QVERIFY(model.defaultCert());
    QCOMPARE(m_certs.count(), 3);
    QCOMPARE(m_certs.at(2), certificateAt(m_dataDir + certName));
}

void tst_CertificateModel::deleteWhileDefaultsInUse()
{
    QVERIFY(QFile::copy(m_fixtures.filePath("generated") + keyName, m_homeDir + keyName));
    CertificateModel model(m_homeDir, m_dataDir);
    recordCertificates(model);
    model.readCertificates();
    QVERIFY(model.defaultCert());

    // The lone key was not the one in use, so it must stay, and no second signal may come.
    model.deleteGeneratedCertificate();
    QVERIFY(QFile::exists(m_homeDir + keyName));
    QCOMPARE(m_certs.count(), 1);
}

void tst_CertificateModel::failingSecondStepRestoresPair()
{
    // An openssl that makes the key for real and then fails to make the
    // certificate, noting every argument list and the key it was given.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    // %1 is the script's directory and %2 the real openssl, looked up before PATH is changed; its
    // full path keeps the script from calling itself. Every argument goes on its own line and
    // "---" ends a call. In the req call the arguments are req, -new, -x509, -key and the key
    // file, so "$5" is the key to copy.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "printf '%s\\n' \"$@\" --- >> '%1/arguments'\n"
                                          "case \"$1\" in\n"
                                          "genrsa) exec '%2' \"$@\" ;;\n"
                                          "req) cp \"$5\" '%1/seen.key'; echo 'no certificate' >&2; exit 1 ;;\n"
                                          "esac\n")
                               .arg(bin.path(), QStandardPaths::findExecutable("openssl"));
    QVERIFY(writeBytes(bin.filePath("openssl"), script.toUtf8()));
    QVERIFY(QFile::setPermissions(bin.filePath("openssl"), QFile::ReadOwner | QFile::ExeOwner));
    installGeneratedPair();
    const QByteArray oldKey = readTestFile(m_homeDir + keyName);
    const QByteArray oldCert = readTestFile(m_homeDir + certName);
    // Readable by others, unlike the key below, so that restoring both with one fixed mode would
    // be noticed.
    const QFile::Permissions certMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(m_homeDir + certName, certMode));
    QVERIFY(QFile::setPermissions(m_homeDir + keyName, QFile::ReadOwner | QFile::WriteOwner));

    // The script's directory comes first so that it is found as openssl; the others are there for
    // the cp it calls.
    PathOverride path(bin.path() + ":/usr/bin:/bin");
    CertificateModel model(m_homeDir, m_dataDir);
    recordCertificates(model);
    recordCreating(model);
    model.readCertificates();
    model.createNewClientCertificate();
    QTRY_COMPARE_WITH_TIMEOUT(m_creating, (QList<bool>{true, false}), 60000);

    const QString key = m_homeDir + keyName;
    const QString cert = m_homeDir + certName;
    // The paths contain spaces, so this also shows that each stays one argument. No settings file
    // exists here, so the subject consists of defaults throughout.
    const QStringList expected = {"genrsa", "-out",  key,     "2048",
                                  "---",    "req",   "-new",  "-x509",
                                  "-key",   key,     "-out",  cert,
                                  "-days",  "32500", "-subj", "/C=DE/ST=Berlin/L=Berlin/O=Tavi/OU=Org/CN=localhost",
                                  "---"};
    QCOMPARE(QString::fromUtf8(readTestFile(bin.filePath("arguments"))).split('\n', Qt::SkipEmptyParts), expected);
    const QByteArray seenKey = readTestFile(bin.filePath("seen.key"));
    QVERIFY(seenKey.startsWith("-----BEGIN"));
    // A new key really was made in between. Without this, the comparisons below would also pass if
    // the old files had not been touched.
    QVERIFY(seenKey != oldKey);
    QCOMPARE(readTestFile(key), oldKey);
    QCOMPARE(readTestFile(cert), oldCert);
    QCOMPARE(modeOf(cert), certMode);
    QCOMPARE(modeOf(key), QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(!QFileInfo::exists(m_homeDir + copiesDirName));
    // A failed creation sends no certificate: the one signal is from readCertificates.
    QCOMPARE(m_certs.count(), 1);
    QVERIFY(!model.defaultCert());
}

void tst_CertificateModel::opensslMissing()
{
    QTemporaryDir emptyBin;
    QVERIFY(emptyBin.isValid());
    installGeneratedPair();
    const QByteArray oldKey = readTestFile(m_homeDir + keyName);
    const QByteArray oldCert = readTestFile(m_homeDir + certName);

    // An empty directory as the whole PATH, so that no openssl can be found.
    PathOverride path(emptyBin.path());
    CertificateModel model(m_homeDir, m_dataDir);
    recordCertificates(model);
    recordCreating(model);
    model.readCertificates();
    // Matched by its start, since the reason that follows is not fixed.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Could not start openssl: "));
    model.createNewClientCertificate();
    // Even when nothing could be started, the flag has to rise and fall, or a user would wait for
    // ever.
    QTRY_COMPARE_WITH_TIMEOUT(m_creating, (QList<bool>{true, false}), 10000);

    QCOMPARE(readTestFile(m_homeDir + keyName), oldKey);
    QCOMPARE(readTestFile(m_homeDir + certName), oldCert);
    QVERIFY(!QFileInfo::exists(m_homeDir + copiesDirName));
    QCOMPARE(m_certs.count(), 1);
}

void tst_CertificateModel::interruptedCreationIsRecovered_data()
{
    QTest::addColumn<bool>("hadPair");

    QTest::newRow("generated pair before") << true;
    QTest::newRow("defaults before") << false;
}

void tst_CertificateModel::interruptedCreationIsRecovered()
{
    QFETCH(bool, hadPair);
    // A run stopped between the steps: the copies kept, a new key in place.
    const QString copies = m_homeDir + copiesDirName;
    QVERIFY(QDir().mkpath(copies));
    if (hadPair) {
        for (const QString &name : {keyName, certName})
            QVERIFY(QFile::copy(m_fixtures.filePath("generated") + name, copies + name));
        // The step that failed to come is the certificate, so the home still has the old one
        // beside a foreign key. Both files exist, and without recovery the model would take them
        // for a pair.
        QVERIFY(QFile::copy(copies + certName, m_homeDir + certName));
    }
    QVERIFY(QFile::copy(m_fixtures.filePath("other") + keyName, m_homeDir + keyName));
    const QString expectedDir = hadPair ? m_fixtures.filePath("generated") : m_dataDir;

    CertificateModel model(m_homeDir, m_dataDir);
    recordCertificates(model);
    model.readCertificates();

    // An empty copies directory stands for a home that had no pair before: the new key is then
    // removed, not kept.
    QCOMPARE(QFile::exists(m_homeDir + keyName), hadPair);
    if (hadPair) {
        QCOMPARE(readTestFile(m_homeDir + keyName), readTestFile(expectedDir + keyName));
        QCOMPARE(readTestFile(m_homeDir + certName), readTestFile(expectedDir + certName));
    }
    // Left in place, the copies would set off the recovery again at a later start and undo a newer
    // pair.
    QVERIFY(!QFileInfo::exists(copies));
    QCOMPARE(model.defaultCert(), !hadPair);
    QCOMPARE(m_keys.at(0), keyAt(expectedDir + keyName));
}

void tst_CertificateModel::modelDestroyedWhileCreating()
{
    installGeneratedPair();
    const QByteArray oldKey = readTestFile(m_homeDir + keyName);
    const QByteArray oldCert = readTestFile(m_homeDir + certName);
    {
        CertificateModel model(m_homeDir, m_dataDir);
        model.createNewClientCertificate();
        // The flag is set before the call returns, so the model is certainly destroyed in the
        // middle of a creation.
        QVERIFY(model.creating());
    }
    // The event loop does not run after the block, so the destructor itself must have put the pair
    // back.
    QCOMPARE(readTestFile(m_homeDir + keyName), oldKey);
    QCOMPARE(readTestFile(m_homeDir + certName), oldCert);
    QVERIFY(!QFileInfo::exists(m_homeDir + copiesDirName));
}

void tst_CertificateModel::serverCertDetails_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("issuer");

    // Qt lists repeated entries from the last to the first.
    QTest::newRow("issuer with units") << "a"
                                       << "Relays:Protection";
    // With no units in the issuer, its organisations are shown instead, joined in the same way.
    QTest::newRow("issuer without units") << "c"
                                          << "Division:Maker";
}

void tst_CertificateModel::serverCertDetails()
{
    QFETCH(QString, dir);
    QFETCH(QString, issuer);
    const QString certFile = m_fixtures.filePath(dir) + "/device.pem";
    const QSslCertificate cert = certificateAt(certFile);

    CertificateModel model(m_homeDir, m_dataDir);
    QSignalSpy changed(&model, &CertificateModel::serverCertChanged);
    QCOMPARE(model.serverThumbPrint(), QString());
    model.slotServerCertChanged(cert);
    // The same certificate again is no change and must not send a second signal.
    model.slotServerCertChanged(cert);

    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.serverCertIssuer(), issuer);
    QCOMPARE(model.serverThumbPrint(), thumbPrintByOpenssl(certFile));
    QCOMPARE(model.serverCertSerialNr(), QString::fromLatin1(cert.serialNumber()));
    // The 7 days given in makeDeviceCertificate.
    QCOMPARE(model.serverCertValidFrom().daysTo(model.serverCertValidTo()), qint64(7));
    // Showing a certificate does not make it trusted.
    QVERIFY(!model.serverCertTrusted());
}

void tst_CertificateModel::untrustedServerCert_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QSslCertificate>("cert");
    QTest::addColumn<QStringList>("expectedSignals");
    QTest::addColumn<bool>("trusted");

    const QStringList both = {thumbPrintOf(m_deviceA), thumbPrintOf(m_deviceB)};
    QTest::newRow("listed certificate") << both << m_deviceB << QStringList{"trustCertificate", "serverCertChanged"}
                                        << true;
    QTest::newRow("other certificate") << both << m_deviceWithoutUnits << QStringList{"serverCertChanged"} << false;
    // A null certificate has no thumbprint, and an empty entry in the list must not count as a
    // match for it.
    QTest::newRow("null certificate beside an empty entry")
        << QStringList{QString(), thumbPrintOf(m_deviceA)} << QSslCertificate() << QStringList{"serverCertChanged"}
        << false;
}

void tst_CertificateModel::untrustedServerCert()
{
    QFETCH(QStringList, stored);
    QFETCH(QSslCertificate, cert);
    QFETCH(QStringList, expectedSignals);
    QFETCH(bool, trusted);
    // Written before the model is made, so the list is in place whenever the model reads it.
    QVERIFY(writeBytes(m_homeDir + "/settings.ini", trustedSettings(stored)));

    CertificateModel model(m_homeDir, m_dataDir);
    QSignalSpy trust(&model, &CertificateModel::trustCertificate);
    recordSignals(model);
    QVERIFY(!model.serverCertTrusted());
    model.slotUntrustedServerCert(cert);

    // The order counts: trustCertificate comes before serverCertChanged. A certificate that is not
    // listed sends just the second.
    QCOMPARE(m_signals, expectedSignals);
    if (!trust.isEmpty())
        QCOMPARE(trust.at(0).at(0).value<QSslCertificate>(), cert);
    QCOMPARE(model.serverCertTrusted(), trusted);
}

void tst_CertificateModel::trustServer_data()
{
    QTest::addColumn<QSslCertificate>("cert");
    QTest::addColumn<QStringList>("expectedEntries");
    QTest::addColumn<bool>("trusted");

    const QString a = thumbPrintOf(m_deviceA);
    const QString b = thumbPrintOf(m_deviceB);
    QTest::newRow("listed certificate") << m_deviceA << QStringList{a, b} << true;
    // Appended after the entries already there, while the listed certificate of the row before
    // adds no duplicate.
    QTest::newRow("new certificate") << m_deviceWithoutUnits << QStringList{a, b, thumbPrintOf(m_deviceWithoutUnits)}
                                     << true;
    // Without a certificate an empty entry is added and both signals are sent, yet the server does
    // not count as trusted.
    QTest::newRow("no device certificate") << QSslCertificate() << QStringList{a, b, QString()} << false;
}

void tst_CertificateModel::trustServer()
{
    QFETCH(QSslCertificate, cert);
    QFETCH(QStringList, expectedEntries);
    QFETCH(bool, trusted);
    const QString settingsFile = m_homeDir + "/settings.ini";
    QVERIFY(writeBytes(settingsFile, trustedSettings({thumbPrintOf(m_deviceA), thumbPrintOf(m_deviceB)})));

    CertificateModel model(m_homeDir, m_dataDir);
    // Called before the recorders are connected, so that its own serverCertChanged does not appear
    // in the list.
    model.slotServerCertChanged(cert);
    QSignalSpy trust(&model, &CertificateModel::trustCertificate);
    recordSignals(model);
    model.trustServer();

    QCOMPARE(m_signals, (QStringList{"trustCertificate", "serverCertChanged"}));
    QCOMPARE(trust.at(0).at(0).value<QSslCertificate>(), cert);
    QCOMPARE(model.serverCertTrusted(), trusted);
    QStringList expectedLines;
    // The array counts from 1: the third entry of the second row becomes 3\trustedThumbs= with its
    // thumbprint, followed by size=3.
    for (int i = 0; i < expectedEntries.size(); ++i)
        expectedLines << QStringLiteral("%1\\trustedThumbs=%2").arg(i + 1).arg(expectedEntries.at(i));
    expectedLines << QStringLiteral("size=%1").arg(expectedEntries.size());
    // Compares the text of the file while the model still exists, so trustServer must have written
    // it to disk by then.
    QCOMPARE(iniSection(settingsFile, "trustedCertificates"), expectedLines);
    // Adding an entry must leave the other settings alone.
    QCOMPARE(QSettings(settingsFile, QSettings::IniFormat).value("server").toString(), QString("demo"));
}

// Kept beside the trusted list, whose section stays as it was; an address
// with a port or in brackets is a key like any other.
void tst_CertificateModel::acceptedPerAddress()
{
    const QString settingsFile = m_homeDir + "/settings.ini";
    const QStringList thumbs{thumbPrintOf(m_deviceA), thumbPrintOf(m_deviceB)};
    QVERIFY(writeBytes(settingsFile, trustedSettings(thumbs)));
    const QString device = QStringLiteral("192.0.2.10:443");
    const QString other = QStringLiteral("[2001:db8::1]:8443");
    {
        // This model is gone before the next is made, so the second has to find the accepted
        // thumbprints in the settings.
        CertificateModel model(m_homeDir, m_dataDir);
        QCOMPARE(model.acceptedThumbPrint(device), QString());
        QVERIFY(model.rememberAccepted(device, thumbs.at(0)));
        QVERIFY(model.rememberAccepted(other, thumbs.at(1)));
        // A second thumbprint for the same address replaces the first; the other address keeps its
        // own.
        QVERIFY(model.rememberAccepted(device, thumbs.at(1)));
    }
    CertificateModel model(m_homeDir, m_dataDir);
    QCOMPARE(model.acceptedThumbPrint(device), thumbs.at(1));
    QCOMPARE(model.acceptedThumbPrint(other), thumbs.at(1));
    // The port is part of the key: the same host on another port has nothing accepted.
    QCOMPARE(model.acceptedThumbPrint(QStringLiteral("192.0.2.10:8443")), QString());
    QCOMPARE(iniSection(settingsFile, "trustedCertificates"),
             (QStringList{"1\\trustedThumbs=" + thumbs.at(0), "2\\trustedThumbs=" + thumbs.at(1), "size=2"}));
}

// Signals, timers and child processes need an event loop but no display, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(tst_CertificateModel)
#include "tst_CertificateModel.moc"
