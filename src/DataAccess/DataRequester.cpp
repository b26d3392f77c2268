#include "DataAccess/DataRequester.h"

#include "Capture/CaptureRules.h"

#include "DataAccess/DataRequesterPrivate.h"
#include "DataAccess/ServerConnection.h"

#include <QDebug>
#include <QUrl>

namespace {

// Encodes everything but letters, digits and "-._~" as the percent codes of its UTF-8 bytes, so
// "a&b" becomes "a%26b" and cannot start a new query key. The result is plain ASCII, which is why
// fromLatin1 is enough.
QString pct(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// "&key=value" for each pair, raw.
QString pairs(const QStringList &keys, const QStringList &values)
{
    // Walks the keys and takes the value at the same place, so callers must first make sure that
    // both lists are equally long. Keys a, b with values 1, 2 give "&a=1&b=2"; the leading "&"
    // means that a query must already have begun in front of it. Empty lists give an empty string.
    QString text;
    for (int i = 0; i < keys.size(); ++i)
        text += QLatin1Char('&') + keys.at(i) + QLatin1Char('=') + values.at(i);
    return text;
}

} // namespace

DataRequester::DataRequester(QObject *parent)
    : QObject(parent)
    , d(new DataRequesterPrivate(this))
{
    connect(d->connection, &ServerConnection::serverChanged, this, &DataRequester::serverChanged);
    connect(d->connection, &ServerConnection::connectionStateChanged, this, &DataRequester::connectionStateChanged);
    connect(&d->pollTimer, &QTimer::timeout, d, &DataRequesterPrivate::executeGetOrPost);
}

DataRequester::~DataRequester()
{
    // The poll timer is part of d, so polling ends here as well.
    delete d;
}

bool DataRequester::isConnected() const
{
    return d->connection->isConnected();
}

void DataRequester::requestBootLoaderMode()
{
    // The empty arguments are the form data, path name and file name that uploadFile fills in; the
    // whole command is in the URL.
    d->post(QStringLiteral("/cgi/boot"), QByteArray(), QString(), QString());
}

void DataRequester::requestWarmReboot()
{
    d->post(QStringLiteral("/cgi/boot?warm"), QByteArray(), QString(), QString());
}

void DataRequester::requestLogin(QString user, QString passwd)
{
    d->post(QStringLiteral("/cgi/rbac/hmilogin?username=%1&password=%2").arg(pct(user), pct(passwd)), QByteArray(),
            QString(), QString());
}

// The change is sent as a login with the old password that carries the new one along. It uses
// /cgi/rbac/login, not the hmilogin of requestLogin.
void DataRequester::requestChangePass(QString user, QString passOld, QString passNew)
{
    d->post(QStringLiteral("/cgi/rbac/login?username=%1&password=%2&newPassword=%3")
                .arg(pct(user), pct(passOld), pct(passNew)),
            QByteArray(), QString(), QString());
}

void DataRequester::requestRoleList()
{
    d->get(QStringLiteral("/cgi/rbac/roles"));
}

void DataRequester::requestSetRole(int role)
{
    d->get(QStringLiteral("/cgi/rbac/roles?cmd=set&id=%1").arg(role));
}

void DataRequester::requestLogout()
{
    d->get(QStringLiteral("/cgi/rbac/logout"));
}

void DataRequester::requestOtp(QString userName)
{
    d->post(QStringLiteral("/cgi/otp?cmd=get&username=%1").arg(userName), QByteArray(), QString(), QString());
}

void DataRequester::requestOtpClear(QString user, QString passwd)
{
    d->post(QStringLiteral("/cgi/otp?cmd=clear&value=%1&username=%2").arg(passwd, user), QByteArray(), QString(),
            QString());
}

// A first of 0 means no starting point: the plain read is sent and number is ignored. Otherwise
// first 120 and number 50 give "&id=120&amount=50".
void DataRequester::requestEventList(qulonglong first, int number)
{
    if (first == 0)
        d->get(QStringLiteral("/cgi/eventex?cmd=read"));
    else
        d->get(QStringLiteral("/cgi/eventex?cmd=read&id=%1&amount=%2").arg(first).arg(number));
}

// Unlike in the overload with two arguments, 0 has no special meaning here and is sent as
// lastId=0.
void DataRequester::requestEventList(qulonglong oldestEventId)
{
    d->get(QStringLiteral("/cgi/eventex?cmd=read&lastId=%1").arg(oldestEventId));
}

void DataRequester::requestPossibleEvents()
{
    d->get(QStringLiteral("/cgi/eventex?cmd=all"));
}

void DataRequester::requestFaultList(qulonglong fromId)
{
    // The largest value, not 0, stands for no starting id; 0 is sent as id=0.
    if (fromId == std::numeric_limits<qulonglong>::max())
        d->get(QStringLiteral("/cgi/faultlist"));
    else
        d->get(QStringLiteral("/cgi/faultlist?id=%1").arg(fromId));
}

void DataRequester::requestAlarmList()
{
    d->get(QStringLiteral("/cgi/alarmlist?cmd=read"));
}

void DataRequester::requestStatusLEDs()
{
    d->get(QStringLiteral("/cgi/alarm?cmd=statusleds"));
}

// Repeats the key for each alarm: 4 and 9 give "cmd=ack&id=4&id=9". With an empty list the request
// still goes out, without an id.
void DataRequester::requestClearAlarms(QList<int> ids)
{
    QString idList;
    // The list is a non-const copy, and qAsConst keeps the loop from detaching it from data it
    // shares with the caller.
    for (int id : qAsConst(ids))
        idList += QStringLiteral("&id=%1").arg(id);
    d->get(QStringLiteral("/cgi/alarmlist?cmd=ack%1").arg(idList));
}

void DataRequester::requestAlarmLEDList()
{
    d->get(QStringLiteral("/cgi/alarm?cmd=alarmleds"));
}

void DataRequester::requestClearAlarmLEDs()
{
    d->get(QStringLiteral("/cgi/alarm?cmd=clear"));
}

void DataRequester::requestErHaList()
{
    d->get(QStringLiteral("/cgi/erha"));
}

void DataRequester::requestMenu()
{
    d->get(QStringLiteral("/cgi/menu"));
}

void DataRequester::requestConfigMenuNodes()
{
    d->get(QStringLiteral("/cgi/confnodes"));
}

// False means that no request was sent and no answer will come, so a caller that waits for one has
// to look at the result. The page content_parameter.html?pmenu=7 is asked for with
// cmd=read&pmenu=7.
bool DataRequester::requestParameterPage(QString page)
{
    const QString url = CaptureRules::parameterPageUrl(page);
    if (url.isEmpty()) {
        qDebug().noquote() << "Not a parameter or clear page:" << page;
        return false;
    }
    d->get(url);
    return true;
}

// The first id follows the key in the URL and the separator brings the key for each further one: A
// and B give "id=A&id=B". An empty list would leave a key without a value, so nothing is sent.
void DataRequester::requestParameterListId(QStringList ids)
{
    if (!ids.isEmpty())
        d->get(QStringLiteral("/cgi/parameterex?cmd=read&id=") + ids.join(QStringLiteral("&id=")));
}

void DataRequester::requestParameterListIdN(QStringList ids)
{
    if (!ids.isEmpty())
        d->get(QStringLiteral("/cgi/parameterex?cmd=read&idn=") + ids.join(QStringLiteral("&idn=")));
}

// Built like the parameter lists: an empty list sends nothing, and two controls give
// "status=A&status=B".
void DataRequester::requestControlStatus(QStringList controls)
{
    if (!controls.isEmpty())
        d->get(QStringLiteral("/cgi/controlex?status=%1").arg(controls.join(QStringLiteral("&status="))));
}

// Selecting, operating and writing send the same two values and differ only in the key that
// carries the control's name. Cancelling needs the name alone.
void DataRequester::requestControlSelect(QString control, int cmd)
{
    d->get(QStringLiteral("/cgi/controlex?select=%1&cmd=%2").arg(control).arg(cmd));
}

void DataRequester::requestControlOperate(QString control, int cmd)
{
    d->get(QStringLiteral("/cgi/controlex?operate=%1&cmd=%2").arg(control).arg(cmd));
}

void DataRequester::requestClosePredict(QString control)
{
    d->get(QStringLiteral("/cgi/controlex?predict=%1").arg(control));
}

void DataRequester::requestCloseActivate(QString control)
{
    d->get(QStringLiteral("/cgi/controlex?activate=%1").arg(control));
}

void DataRequester::requestControlCancel(QString control)
{
    d->get(QStringLiteral("/cgi/controlex?cancel=%1").arg(control));
}

void DataRequester::requestControlWrite(QString control, int cmd)
{
    d->get(QStringLiteral("/cgi/controlex?write=%1&cmd=%2").arg(control).arg(cmd));
}

void DataRequester::requestLRList()
{
    d->get(QStringLiteral("/cgi/lr"));
}

void DataRequester::requestSetLRState(QString state)
{
    d->get(QStringLiteral("/cgi/lr?lrState=%1").arg(pct(state)));
}

void DataRequester::requestClientTranslations(QString language)
{
    d->get(QStringLiteral("/config/language/client_%1.xml").arg(language));
}

void DataRequester::requestLanguageBinary(QString language)
{
    // The path starts at the root, so a folder has to be part of language: "lang/de-DE" gives
    // /lang/de-DE.bin.
    d->get(QStringLiteral("/%1.bin").arg(language));
}

void DataRequester::requestLanguageList()
{
    d->get(QStringLiteral("/cgi/language?cmd=get&lang=xhmiall"));
}

void DataRequester::requestFbNames()
{
    d->get(QStringLiteral("/cgi/fbnames"));
}

void DataRequester::requestStatus(bool activity)
{
    d->get(QStringLiteral("/cgi/status?isActive=") + boolText(activity));
}

// isActive and hmiWakeup are in every request, as true or false. The home button is mentioned only
// when it is true and the address only when there is one, so true, false, true and an empty
// address give "isActive=true&hmiWakeup=true".
void DataRequester::requestStatusPaired(bool activity, bool homeButton, bool hmiWakeup, QString localAddress)
{
    QString url = QStringLiteral("/cgi/status?isActive=") + boolText(activity);
    if (homeButton)
        url += QStringLiteral("&homeButton=true");
    url += QStringLiteral("&hmiWakeup=") + boolText(hmiWakeup);
    if (!localAddress.isEmpty())
        url += QStringLiteral("&ip=") + localAddress;
    d->get(url);
}

void DataRequester::requestCancelFwUpdate()
{
    d->get(QStringLiteral("/cgi/status?cancel=true"));
}

void DataRequester::requestSetSelectedSG(int sg)
{
    d->get(QStringLiteral("/cgi/parameterex?cmd=setSG&id=%1").arg(sg));
}

void DataRequester::requestCopySG(int source, int target)
{
    // The source is the key and the target its value: copying 1 to 3 reads "cmd=copySG&1=3".
    d->get(QStringLiteral("/cgi/parameterex?cmd=copySG&%1=%2").arg(source).arg(target));
}

void DataRequester::requestReserveWrite()
{
    d->get(QStringLiteral("/cgi/parameterex?cmd=reserve"));
}

// The id itself is the query key, and only the value is encoded. One call of arg() for both keeps
// the value's percent codes from being read as markers.
void DataRequester::requestWriteValue(QString id, QString value)
{
    d->get(QStringLiteral("/cgi/parameterex?cmd=write&%1=%2").arg(id, pct(value)));
}

void DataRequester::requestWriteAFLTestValue(QString id, QString value)
{
    d->get(QStringLiteral("/cgi/parameterex?cmd=write&test=afl&%1=%2").arg(id, pct(value)));
}

void DataRequester::requestWriteProtocolTestValue(QString id, QString value)
{
    d->get(QStringLiteral("/cgi/parameterex?cmd=write&test=protocol&%1=%2").arg(id, pct(value)));
}

void DataRequester::requestCommit(bool commit)
{
    d->get(commit ? QStringLiteral("/cgi/parameterex?cmd=commit") : QStringLiteral("/cgi/parameterex?cmd=reject"));
}

void DataRequester::requestRestoreAFLTests()
{
    d->get(QStringLiteral("/cgi/parameterex?cmd=restore&test=afl"));
}

void DataRequester::requestRestoreProtocolTests()
{
    d->get(QStringLiteral("/cgi/parameterex?cmd=restore&test=protocol"));
}

void DataRequester::requestHmiPairUpdateWrite(QStringList keys, QStringList values)
{
    // pairs() reads a value for each key, so a shorter value list would be read past its end.
    if (keys.size() != values.size()) {
        qDebug() << keys.size() << "!=" << values.size();
        return;
    }
    // Without this, empty lists would send a write that names nothing.
    if (keys.isEmpty()) {
        qDebug() << "nothing to write";
        return;
    }
    d->get(QStringLiteral("/cgi/hmipairupdate?cmd=write") + pairs(keys, values));
}

void DataRequester::requestHmiPairUpdateList()
{
    d->get(QStringLiteral("/cgi/hmipairupdate"));
}

void DataRequester::requestDisturbanceList()
{
    d->get(QStringLiteral("/cgi/drecex?cmd=read"));
}

void DataRequester::requestDisturbanceTrig()
{
    d->get(QStringLiteral("/cgi/disturbance?cmd=trig"));
}

void DataRequester::requestDisturbanceClear()
{
    d->get(QStringLiteral("/cgi/disturbance?cmd=clear"));
}

void DataRequester::requestDisturbanceDelete(QStringList names)
{
    // All names share one key, split by commas: a and b give "items=a,b".
    d->get(QStringLiteral("/cgi/disturbance?cmd=delete&items=%1").arg(names.join(QLatin1Char(','))));
}

void DataRequester::requestLoadProfileList()
{
    d->get(QStringLiteral("/cgi/lprec?cmd=read"));
}

void DataRequester::requestURL(QString url)
{
    d->get(url);
}

void DataRequester::requestSLDPages()
{
    d->get(QStringLiteral("/config/sld/sldpages.xml"));
}

void DataRequester::requestSLDSymbols()
{
    d->get(QStringLiteral("/config/sld/sldsymbols.xml"));
}

void DataRequester::requestHomePages()
{
    d->get(QStringLiteral("/cgi/pages"));
}

void DataRequester::requestFaultRecordList()
{
    d->get(QStringLiteral("/cgi/faultrecordex?cmd=all"));
}

void DataRequester::requestFaultRecordClear()
{
    d->get(QStringLiteral("/cgi/faultrecordex?cmd=clear"));
}

void DataRequester::requestFaultRecord(int id)
{
    d->get(QStringLiteral("/cgi/faultrecordex?cmd=read&id=%1").arg(id));
}

void DataRequester::requestDynData(QString url)
{
    // The text follows "dyn" directly, so it has to bring its own "/" or "?": "?x=1" gives
    // /cgi/dyn?x=1.
    d->get(QStringLiteral("/cgi/dyn%1").arg(url));
}

void DataRequester::requestResource(QString file)
{
    d->get(QStringLiteral("/cgi/pages/res/%1").arg(file));
}

void DataRequester::requestFuncList()
{
    d->get(QStringLiteral("/cgi/funclist"));
}

void DataRequester::requestIOCards()
{
    d->get(QStringLiteral("/cgi/io"));
}

void DataRequester::requestIOCardsForce(int slot, int channel, QString value, bool inSecUnit)
{
    // The value goes in after the two numbers, so a percent sign in it cannot be taken for a
    // marker of a later arg().
    QString url = QStringLiteral("/cgi/io?force=on&slot=%1&ch=%2&val=%3").arg(slot).arg(channel).arg(value);
    if (inSecUnit)
        url += QStringLiteral("&unit=sec");
    d->get(url);
}

void DataRequester::requestIOCardsForceOff(int slot, int channel)
{
    d->get(QStringLiteral("/cgi/io?force=off&slot=%1&ch=%2").arg(slot).arg(channel));
}

// Names neither slot nor channel, unlike the overload that ends the forcing of a single channel.
void DataRequester::requestIOCardsForceOff()
{
    d->get(QStringLiteral("/cgi/io?force=off"));
}

void DataRequester::requestGooseSubscribe()
{
    d->get(QStringLiteral("/cgi/commlist?goosesub"));
}

void DataRequester::requestGoosePublish()
{
    d->get(QStringLiteral("/cgi/commlist?goosepub"));
}

void DataRequester::requestSmvSubscribe()
{
    d->get(QStringLiteral("/cgi/commlist?smvsub"));
}

void DataRequester::requestSmvPublish()
{
    d->get(QStringLiteral("/cgi/commlist?smvpub"));
}

void DataRequester::requestGraphs()
{
    d->get(QStringLiteral("/config/characteristics.xml"));
}

// The one request here that carries form data; the URL is used as given.
void DataRequester::uploadFile(QString url, QByteArray formData, QString pathName, QString fileName)
{
    d->post(url, formData, pathName, fileName);
}

void DataRequester::requestDataDumpFlags()
{
    d->get(QStringLiteral("/cgi/datadump?cmd=status"));
}

void DataRequester::requestDataDump(uint flags)
{
    d->get(QStringLiteral("/cgi/datadump?items=%1").arg(flags));
}

void DataRequester::requestDataLog(QStringList ids, QStringList values)
{
    if (ids.size() != values.size()) {
        qWarning() << "ids.count() != values.count() !!!";
        return;
    }
    // Empty lists are allowed here, unlike in requestHmiPairUpdateWrite: they ask for
    // /cgi/datalogger without a command. Id a with value 1 gives "?cmd=write&a=1".
    const QString query = ids.isEmpty() ? QString() : QStringLiteral("?cmd=write") + pairs(ids, values);
    d->get(QStringLiteral("/cgi/datalogger%1").arg(query));
}

// The interval is in milliseconds, and the first poll comes after one interval, not at once. While
// polling is on, a call changes nothing and returns false, so a new interval takes stopPolling()
// first.
bool DataRequester::startPolling(int interval)
{
    if (d->pollTimer.isActive())
        return false;
    d->pollTimer.setInterval(interval);
    d->pollTimer.start();
    return true;
}

// False means that polling was already off.
bool DataRequester::stopPolling()
{
    if (!d->pollTimer.isActive())
        return false;
    d->pollTimer.stop();
    return true;
}
