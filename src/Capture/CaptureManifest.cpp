#include "Capture/CaptureManifest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>

namespace {

const QLatin1String inProgressState("inProgress");
// Far above the manifest of the largest menu; a larger file is none.
const qint64 maxManifestSize = 64 << 20;
const QLatin1String endedState("ended");

QJsonValue timeValue(const QDateTime &time)
{
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

QDateTime timeOf(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// Counts and sizes stay below 2^53, where a JSON number is exact.
qint64 integerOf(const QJsonValue &value)
{
    return qint64(value.toDouble());
}

QJsonValue orNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject certificateObject(const CaptureManifest::Certificate &certificate)
{
    return {
        {QStringLiteral("sha1"), certificate.sha1},
        {QStringLiteral("sha256"), certificate.sha256},
        {QStringLiteral("subject"), certificate.subject},
        {QStringLiteral("issuer"), certificate.issuer},
        {QStringLiteral("serialNumber"), certificate.serialNumber},
        {QStringLiteral("validFrom"), timeValue(certificate.validFrom)},
        {QStringLiteral("validTo"), timeValue(certificate.validTo)},
        {QStringLiteral("decision"), certificate.decision},
        {QStringLiteral("previousSha1"), orNull(certificate.previousSha1)},
    };
}

CaptureManifest::Certificate certificateOf(const QJsonObject &object)
{
    CaptureManifest::Certificate certificate;
    certificate.sha1 = object.value(QLatin1String("sha1")).toString();
    certificate.sha256 = object.value(QLatin1String("sha256")).toString();
    certificate.subject = object.value(QLatin1String("subject")).toString();
    certificate.issuer = object.value(QLatin1String("issuer")).toString();
    certificate.serialNumber = object.value(QLatin1String("serialNumber")).toString();
    certificate.validFrom = timeOf(object.value(QLatin1String("validFrom")));
    certificate.validTo = timeOf(object.value(QLatin1String("validTo")));
    certificate.decision = object.value(QLatin1String("decision")).toString();
    certificate.previousSha1 = object.value(QLatin1String("previousSha1")).toString();
    return certificate;
}

QJsonObject optionsObject(const CaptureManifest::Options &options)
{
    return {
        {QStringLiteral("inFlight"), options.inFlight},
        {QStringLiteral("waitMs"), options.waitMs},
        {QStringLiteral("timeoutSeconds"), options.timeoutSeconds},
        {QStringLiteral("maxAnswerSize"), double(options.maxAnswerSize)},
        {QStringLiteral("overwrite"), options.overwrite},
    };
}

CaptureManifest::Options optionsOf(const QJsonObject &object)
{
    CaptureManifest::Options options;
    options.inFlight = object.value(QLatin1String("inFlight")).toInt();
    options.waitMs = object.value(QLatin1String("waitMs")).toInt();
    options.timeoutSeconds = object.value(QLatin1String("timeoutSeconds")).toInt();
    options.maxAnswerSize = integerOf(object.value(QLatin1String("maxAnswerSize")));
    options.overwrite = object.value(QLatin1String("overwrite")).toBool();
    return options;
}

QJsonObject outcomeObject(const CaptureManifest::Outcome &outcome)
{
    return {
        {QStringLiteral("exitCode"), outcome.exitCode < 0 ? QJsonValue() : QJsonValue(outcome.exitCode)},
        {QStringLiteral("meaning"), outcome.meaning},
        {QStringLiteral("complete"), outcome.complete},
        {QStringLiteral("answersSaved"), outcome.answersSaved},
        {QStringLiteral("pages"), outcome.pages},
        {QStringLiteral("bytes"), double(outcome.bytes)},
        {QStringLiteral("retries"), outcome.retries},
        {QStringLiteral("failures"), QJsonArray::fromStringList(outcome.failures)},
    };
}

CaptureManifest::Outcome outcomeOf(const QJsonObject &object)
{
    CaptureManifest::Outcome outcome;
    outcome.exitCode = object.value(QLatin1String("exitCode")).toInt(-1);
    outcome.meaning = object.value(QLatin1String("meaning")).toString();
    outcome.complete = object.value(QLatin1String("complete")).toBool();
    outcome.answersSaved = object.value(QLatin1String("answersSaved")).toInt();
    outcome.pages = object.value(QLatin1String("pages")).toInt();
    outcome.bytes = integerOf(object.value(QLatin1String("bytes")));
    outcome.retries = object.value(QLatin1String("retries")).toInt();
    for (const QJsonValue &failure : object.value(QLatin1String("failures")).toArray())
        outcome.failures.append(failure.toString());
    return outcome;
}

QJsonArray filesArray(const QVector<CaptureManifest::File> &files)
{
    QJsonArray array;
    for (const CaptureManifest::File &file : files) {
        array.append(QJsonObject{
            {QStringLiteral("path"), file.path},
            {QStringLiteral("size"), double(file.size)},
            {QStringLiteral("sha256"), file.sha256},
            {QStringLiteral("status"), file.status > 0 ? QJsonValue(file.status) : QJsonValue()},
        });
    }
    return array;
}

bool readFiles(const QJsonValue &value, QVector<CaptureManifest::File> *files, QString *error)
{
    if (!value.isArray()) {
        *error = QStringLiteral("no list of files");
        return false;
    }
    for (const QJsonValue &entry : value.toArray()) {
        const QJsonObject object = entry.toObject();
        CaptureManifest::File file;
        file.path = object.value(QLatin1String("path")).toString();
        if (file.path.isEmpty()) {
            *error = QStringLiteral("a file without a path");
            return false;
        }
        file.size = integerOf(object.value(QLatin1String("size")));
        file.sha256 = object.value(QLatin1String("sha256")).toString();
        file.status = object.value(QLatin1String("status")).toInt();
        files->append(file);
    }
    return true;
}

} // namespace

QString CaptureManifest::fileName()
{
    return QStringLiteral("capture-manifest.json");
}

QByteArray CaptureManifest::toJson() const
{
    QJsonArray later;
    for (int i = 1; i < certificates.size(); ++i)
        later.append(certificateObject(certificates.at(i)));
    const QJsonObject root{
        {QStringLiteral("formatVersion"), formatVersion},
        {QStringLiteral("tool"), tool},
        {QStringLiteral("toolVersion"), toolVersion},
        {QStringLiteral("state"), inProgress ? inProgressState : endedState},
        {QStringLiteral("device"), QJsonObject{{QStringLiteral("host"), host}, {QStringLiteral("port"), port}}},
        {QStringLiteral("certificate"),
         certificates.isEmpty() ? QJsonValue() : QJsonValue(certificateObject(certificates.first()))},
        {QStringLiteral("laterCertificates"), later},
        {QStringLiteral("clientCertificate"), QJsonObject{{QStringLiteral("sha1"), clientSha1}}},
        {QStringLiteral("options"), optionsObject(options)},
        {QStringLiteral("started"), timeValue(started)},
        {QStringLiteral("ended"), timeValue(ended)},
        {QStringLiteral("outcome"), outcomeObject(outcome)},
        {QStringLiteral("log"), log},
        {QStringLiteral("files"), filesArray(files)},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool CaptureManifest::fromJson(const QByteArray &json, CaptureManifest *manifest, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        *error = parseError.error == QJsonParseError::NoError
            ? QStringLiteral("no JSON object")
            : QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    const QJsonObject root = document.object();
    CaptureManifest read;
    const QJsonValue version = root.value(QLatin1String("formatVersion"));
    read.formatVersion = version.toInt();
    if (version.isUndefined()) {
        *error = QStringLiteral("no format version");
        return false;
    }
    if (read.formatVersion < 1 || read.formatVersion > FormatVersion) {
        *error = QStringLiteral("format version %1, this program reads 1 to %2")
                     .arg(version.toVariant().toString())
                     .arg(FormatVersion);
        return false;
    }
    if (!readFiles(root.value(QLatin1String("files")), &read.files, error))
        return false;
    read.tool = root.value(QLatin1String("tool")).toString();
    read.toolVersion = root.value(QLatin1String("toolVersion")).toString();
    read.inProgress = root.value(QLatin1String("state")).toString() != endedState;
    const QJsonObject device = root.value(QLatin1String("device")).toObject();
    read.host = device.value(QLatin1String("host")).toString();
    read.port = device.value(QLatin1String("port")).toInt();
    if (root.value(QLatin1String("certificate")).isObject())
        read.certificates.append(certificateOf(root.value(QLatin1String("certificate")).toObject()));
    for (const QJsonValue &later : root.value(QLatin1String("laterCertificates")).toArray())
        read.certificates.append(certificateOf(later.toObject()));
    read.clientSha1 = root.value(QLatin1String("clientCertificate")).toObject().value(QLatin1String("sha1")).toString();
    read.options = optionsOf(root.value(QLatin1String("options")).toObject());
    read.started = timeOf(root.value(QLatin1String("started")));
    read.ended = timeOf(root.value(QLatin1String("ended")));
    read.outcome = outcomeOf(root.value(QLatin1String("outcome")).toObject());
    read.log = root.value(QLatin1String("log")).toString();
    *manifest = read;
    return true;
}

bool CaptureManifest::read(const QString &path, CaptureManifest *manifest, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.size() > maxManifestSize) {
        *error = QStringLiteral("larger than %1 bytes").arg(maxManifestSize);
        return false;
    }
    return fromJson(file.readAll(), manifest, error);
}

// Written beside and renamed over the old one, which readers see whole
// until then. Not synced to disk, as the capture's files are not: the
// crawl writes it three times, and QSaveFile's sync costs milliseconds each.
bool CaptureManifest::write(const QString &path, QString *error) const
{
    QFile file(path + QStringLiteral(".part"));
    const QByteArray json = toJson();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size() || !file.flush()) {
        *error = file.errorString();
        file.remove();
        return false;
    }
    file.close();
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = qt_error_string(errno);
        file.remove();
        return false;
    }
    return true;
}
