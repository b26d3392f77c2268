/*
 * Looks after the client key and certificate in homeDir and the device thumbprints in
 * settings.ini. A new pair takes two runs of openssl: createNewClientCertificate() sets copies of
 * the present pair aside and starts the key step; processFinished() starts the certificate step
 * and, after that one, calls finishCreation(), which drops the copies or puts them back. Meanwhile
 * creating is true, which refuses a second run and keeps readCertificates() from restoring the
 * copies. Device certificates arrive through two slots, and trustCertificate() goes out when an
 * untrusted one is found on the list or trustServer() is called.
 */
#include "Models/CertificateModel.h"

#include "Models/SettingsArray.h"

#include "Capture/Thumbprint.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

const QLatin1String keyName("/hmi_private.key");
const QLatin1String certName("/hmi_cert.pem");
// Copies of the pair in use while a new one is made; only there during a creation.
const QLatin1String backupDirName("/previous_client_pair");
const QLatin1String trustedArray("trustedCertificates");
const QLatin1String trustedKey("trustedThumbs");
const QLatin1String subjectGroup("clientCertificateSubject");
const QLatin1String acceptedGroup("addressCertificates");

// Fields of a generated certificate's subject, in order; a field without a
// settings key has a fixed value.
struct SubjectField
{
    const char *name;
    const char *key;
    const char *value;
};

// The order here is the order in the subject: without settings it begins
// "/C=DE/ST=Berlin/L=Berlin".
const SubjectField subjectFields[] = {
    {"C", "country", "DE"},        {"ST", "state", "Berlin"}, {"L", "locality", "Berlin"},
    {"O", "organisation", "Tavi"}, {"OU", nullptr, "Org"},    {"CN", "commonName", "localhost"},
};

// A file that cannot be opened reads as empty, which readCertificates() turns into a null key or
// certificate.
QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool restrictToOwner(const QString &fileName)
{
    return QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner);
}

// openssl reads "/" and "+" as separators and "\" as escape inside -subj.
QString escapedSubjectValue(QString value)
{
    // The backslash has to go first, or the ones added for "/" and "+" would be doubled again.
    // "R/D" becomes "R\/D".
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('/'), QLatin1String("\\/"));
    value.replace(QLatin1Char('+'), QLatin1String("\\+"));
    return value;
}

} // namespace

class CertificateModel::Private
{
public:
    Private(CertificateModel *q, const QString &homeDir, const QString &dataDir)
        : q(q)
        , homeDir(homeDir)
        , dataDir(dataDir)
    {
    }

    QString settingsFile() const { return homeDir + QLatin1String("/settings.ini"); }
    QString backupDir() const { return homeDir + backupDirName; }

    void readTrustedList();
    bool writeTrustedList() const;
    QString subject() const;
    void startStep(const QStringList &arguments);
    bool prepareCreation();
    bool keepPreviousPair() const;
    void restorePreviousPair() const;
    void recoverInterruptedCreation() const;
    void dropPreviousPair() const;
    void finishCreation(bool succeeded);
    void endCreation();

    CertificateModel *const q;
    QSslCertificate serverCert;
    QSslCertificate clientCert;
    QSslKey clientKey;
    QStringList trustedList;
    QString homeDir;
    QString dataDir;
    QProcess process;
    // Stays true across both openssl runs and the return to the event loop between them.
    bool creating = false;
    // True while the pair in use comes from dataDir, which deleteGeneratedCertificate() must not
    // touch.
    bool defaultCert = true;
};

// Appends to the list instead of replacing it, so a second call would enter each thumbprint twice;
// the constructor makes the only one.
void CertificateModel::Private::readTrustedList()
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    trustedList.append(SettingsArray::read(&settings, trustedArray, trustedKey));
}

bool CertificateModel::Private::writeTrustedList() const
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    SettingsArray::write(&settings, trustedArray, trustedKey, trustedList);
    // QSettings writes lazily; without sync() the status would not yet tell whether the file could
    // be written.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString CertificateModel::Private::subject() const
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.beginGroup(subjectGroup);
    QString subject;
    for (const SubjectField &field : subjectFields) {
        // The table's value is the fallback for a field with a key and the fixed value for one
        // without.
        const QString value = field.key
            ? settings.value(QLatin1String(field.key), QLatin1String(field.value)).toString()
            : QLatin1String(field.value);
        subject += QLatin1Char('/') + QLatin1String(field.name) + QLatin1Char('=') + escapedSubjectValue(value);
    }
    return subject;
}

// Returns as soon as the program is launched. The outcome comes later through processFinished(),
// or through the errorOccurred handler when openssl cannot be started.
void CertificateModel::Private::startStep(const QStringList &arguments)
{
    qDebug() << "Running openssl" << arguments;
    process.start(QStringLiteral("openssl"), arguments, QIODevice::ReadWrite);
}

// Keeps the pair in use safe while openssl overwrites it step by step, and
// makes sure the new key is never readable by others.
bool CertificateModel::Private::prepareCreation()
{
    recoverInterruptedCreation();
    if (!QDir().mkpath(homeDir)) {
        qDebug().noquote() << "Could not create directory" << homeDir;
        return false;
    }
    if (!keepPreviousPair()) {
        dropPreviousPair();
        return false;
    }
    // openssl keeps the mode of a key file it overwrites.
    QFile key(homeDir + keyName);
    // Append creates a missing file and leaves the bytes of an existing key alone, so the mode is
    // already narrow when openssl writes the new key into it.
    if (!key.open(QIODevice::Append) || !restrictToOwner(key.fileName())) {
        qDebug().noquote() << "Could not prepare key file" << key.fileName() << key.errorString();
        restorePreviousPair();
        return false;
    }
    return true;
}

bool CertificateModel::Private::keepPreviousPair() const
{
    const QString dir = backupDir();
    if (!QDir().mkdir(dir) || !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qDebug().noquote() << "Could not create directory" << dir;
        return false;
    }
    // The copies keep their files' modes, which a restore brings back; the
    // key's is narrowed to the owner, as a key's always is.
    for (const QLatin1String &name : {keyName, certName}) {
        const QString file = homeDir + name;
        // A missing file is no failure: before the first creation homeDir holds no pair, and there
        // is nothing to copy.
        if (QFile::exists(file)
            && !(QFile::copy(file, dir + name) && (name == certName || restrictToOwner(dir + name)))) {
            qDebug().noquote() << "Could not keep a copy of" << file;
            return false;
        }
    }
    return true;
}

// A file without a copy did not exist before the creation started.
void CertificateModel::Private::restorePreviousPair() const
{
    const QString dir = backupDir();
    // Without this return the loop below would delete a pair of which there is no copy.
    if (!QFileInfo::exists(dir))
        return;
    bool restored = true;
    for (const QLatin1String &name : {keyName, certName}) {
        // QFile::rename() does not replace an existing file, so the one openssl wrote has to go
        // first.
        QFile::remove(homeDir + name);
        if (QFile::exists(dir + name) && !QFile::rename(dir + name, homeDir + name)) {
            qDebug().noquote() << "Could not restore" << homeDir + name << "from" << dir;
            restored = false;
        }
    }
    if (restored)
        dropPreviousPair();
}

// Copies left behind mean a creation was stopped before it ended.
void CertificateModel::Private::recoverInterruptedCreation() const
{
    if (!QFileInfo::exists(backupDir()))
        return;
    qDebug() << "Restoring the client certificate of an interrupted creation";
    restorePreviousPair();
}

void CertificateModel::Private::dropPreviousPair() const
{
    QDir(backupDir()).removeRecursively();
}

// The common end of a creation that got as far as running openssl. On failure the certificates are
// not read again, because the ones in memory are still those of the previous pair.
void CertificateModel::Private::finishCreation(bool succeeded)
{
    if (succeeded) {
        dropPreviousPair();
        q->readCertificates();
    } else {
        qDebug() << "Creating a client certificate failed, keeping the previous one";
        restorePreviousPair();
    }
    endCreation();
}

// The defaultCert property is also announced by creatingChanged(), so after a success this has to
// follow readCertificates(), which sets it.
void CertificateModel::Private::endCreation()
{
    creating = false;
    emit q->creatingChanged();
}

CertificateModel::CertificateModel(const QString &homeDir, const QString &dataDir, QObject *parent)
    : QObject(parent)
    , d(new Private(this, homeDir, dataDir))
{
    connect(&d->process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &CertificateModel::processFinished);
    // A program that cannot be started never reports finished.
    connect(&d->process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash is also followed by finished(), so handling it here would end the creation
        // twice.
        if (error != QProcess::FailedToStart)
            return;
        qDebug().noquote() << "Could not start openssl:" << d->process.errorString();
        d->process.setArguments(QStringList());
        d->finishCreation(false);
    });
    d->readTrustedList();
}

CertificateModel::~CertificateModel()
{
    // Disconnected before the kill, or the finished signal it causes would reach processFinished()
    // and could start the next step on an object being destroyed.
    d->process.disconnect(this);
    if (d->creating) {
        d->process.kill();
        // Waits for openssl to be gone, up to five seconds, so that it does not write to the files
        // while they are being restored.
        d->process.waitForFinished(5000);
        d->restorePreviousPair();
    }
    delete d;
}

void CertificateModel::readCertificates()
{
    // During a creation the copies belong to it; restoring them now would replace files openssl is
    // still working on.
    if (!d->creating)
        d->recoverInterruptedCreation();

    QString keyFile = d->homeDir + keyName;
    QString certFile = d->homeDir + certName;
    d->defaultCert = false;
    // Key and certificate are only used as a pair: if either is missing from homeDir, both come
    // from dataDir.
    if (!QFile::exists(keyFile) || !QFile::exists(certFile)) {
        keyFile = d->dataDir + keyName;
        certFile = d->dataDir + certName;
        d->defaultCert = true;
    }

    d->clientKey = QSslKey(readFile(keyFile), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
    d->clientCert = QSslCertificate(readFile(certFile), QSsl::Pem);
    qDebug().noquote() << "Using certificate with thumbprint:" << clientThumbPrint();
    qDebug().noquote() << "cert file:" << certFile;
    emit certificateChanged(d->clientCert, d->clientKey);
}

QString CertificateModel::serverCertSerialNr() const
{
    return QString::fromLatin1(d->serverCert.serialNumber());
}

QString CertificateModel::serverCertIssuer() const
{
    // Prefers the organizational unit and falls back to the organization. Several entries are
    // joined, so "A" and "B" read "A:B".
    QStringList entries = d->serverCert.issuerInfo(QSslCertificate::OrganizationalUnitName);
    if (entries.isEmpty())
        entries = d->serverCert.issuerInfo(QSslCertificate::Organization);
    return entries.join(QLatin1Char(':'));
}

QDateTime CertificateModel::serverCertValidFrom() const
{
    return d->serverCert.effectiveDate();
}

QDateTime CertificateModel::serverCertValidTo() const
{
    return d->serverCert.expiryDate();
}

QString CertificateModel::serverThumbPrint() const
{
    return d->serverCert.isNull() ? QString() : Thumbprint::of(d->serverCert);
}

bool CertificateModel::serverCertTrusted() const
{
    const QString thumb = serverThumbPrint();
    // A null certificate has an empty thumbprint, which must not count as trusted even if the list
    // has an empty entry.
    return !thumb.isEmpty() && d->trustedList.contains(thumb);
}

bool CertificateModel::clientCertValid() const
{
    return !d->clientCert.isNull();
}

QString CertificateModel::clientThumbPrint() const
{
    return Thumbprint::of(d->clientCert);
}

bool CertificateModel::creating() const
{
    return d->creating;
}

bool CertificateModel::defaultCert() const
{
    return d->defaultCert;
}

void CertificateModel::trustServer()
{
    const QString thumb = serverThumbPrint();
    if (!d->trustedList.contains(thumb))
        d->trustedList.append(thumb);
    if (!d->writeTrustedList())
        qDebug().noquote() << "Could not write" << d->settingsFile();
    // Sent even when the list could not be saved: the trust then holds for as long as this object
    // lives.
    emit trustCertificate(d->serverCert);
    emit serverCertChanged();
}

QString CertificateModel::acceptedThumbPrint(const QString &address) const
{
    QSettings settings(d->settingsFile(), QSettings::IniFormat);
    settings.beginGroup(acceptedGroup);
    return settings.value(address).toString();
}

// Keeps one thumbprint for each address, so a new one replaces the old. An empty thumbPrint for an
// address without an entry counts as unchanged and returns true.
bool CertificateModel::rememberAccepted(const QString &address, const QString &thumbPrint)
{
    QSettings settings(d->settingsFile(), QSettings::IniFormat);
    settings.beginGroup(acceptedGroup);
    // Unchanged, the file is not written again: most crawls go to a device seen before.
    if (settings.value(address).toString() == thumbPrint)
        return true;
    settings.setValue(address, thumbPrint);
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void CertificateModel::createNewClientCertificate()
{
    // A second run would overwrite the copies of the pair in use.
    if (d->creating) {
        qDebug() << "A client certificate is being created already";
        return;
    }
    const QStringList arguments
        = {QStringLiteral("genrsa"), QStringLiteral("-out"), d->homeDir + keyName, QStringLiteral("2048")};
    // Set before the signal, so that a slot that asks for another creation in response is turned
    // away.
    d->creating = true;
    emit creatingChanged();
    if (!d->prepareCreation()) {
        // Not finishCreation(): prepareCreation() has already dropped or restored the copies, and
        // only the flag is left to reset.
        d->endCreation();
        return;
    }
    d->startStep(arguments);
}

void CertificateModel::deleteGeneratedCertificate()
{
    if (d->defaultCert)
        return;
    QFile::remove(d->homeDir + keyName);
    QFile::remove(d->homeDir + certName);
    // With the files gone, this falls back to the pair in dataDir and announces it.
    readCertificates();
}

void CertificateModel::slotServerCertChanged(QSslCertificate cert)
{
    if (cert == d->serverCert)
        return;
    d->serverCert = cert;
    emit serverCertChanged();
}

// Unlike slotServerCertChanged(), this does not skip a certificate it already holds, so a trusted
// device gets its trustCertificate() each time it is reported. The certificate is stored first
// because serverCertTrusted() judges the stored one.
void CertificateModel::slotUntrustedServerCert(QSslCertificate cert)
{
    d->serverCert = cert;
    if (serverCertTrusted())
        emit trustCertificate(d->serverCert);
    emit serverCertChanged();
}

void CertificateModel::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "openssl finished with exit code" << exitCode << "and exit status" << exitStatus;
    const QString keyFile = d->homeDir + keyName;
    // Tells the two steps apart: only the genrsa call has "2048" as an argument. contains()
    // compares whole arguments, so a subject with that number inside it does not match.
    if (d->process.arguments().contains(QLatin1String("2048"))) {
        restrictToOwner(keyFile);
        // With -x509, req writes a self-signed certificate instead of a signing request; 32500
        // days are about 89 years.
        d->startStep({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-x509"), QStringLiteral("-key"),
                      keyFile, QStringLiteral("-out"), d->homeDir + certName, QStringLiteral("-days"),
                      QStringLiteral("32500"), QStringLiteral("-subj"), d->subject()});
        return;
    }
    qDebug() << "either it worked or it did not ;)";
    qDebug().noquote() << d->process.readAllStandardOutput();
    qDebug().noquote() << d->process.readAllStandardError();
    d->process.setArguments(QStringList());
    // The exit code means something only after a normal exit, so a crashed openssl counts as
    // failed whatever its code.
    d->finishCreation(exitCode == 0 && exitStatus == QProcess::NormalExit);
}
