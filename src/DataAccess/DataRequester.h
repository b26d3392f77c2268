/*
 * Offers the device's functions as Qt slots, so that C++ or QML code can ask for data without
 * building URLs itself. The outcome arrives through the replyData signal, not as a slot's return
 * value. The request state lives in DataRequesterPrivate, reached through d, which holds one
 * request at a time. One signal serves the answers of different requests, so receivers have to
 * tell them apart by its url.
 */
#ifndef DATAREQUESTER_H
#define DATAREQUESTER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <limits>

class DataRequesterPrivate;

// Asks the device for data: every request slot builds one request URL and
// hands it to the connection; the answer comes back as replyData. The last
// request is stored and can be re-sent on a timer (polling).
class DataRequester : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY connectionStateChanged)

public:
    explicit DataRequester(QObject *parent = nullptr);
    ~DataRequester() override;

    bool isConnected() const;

signals:
    // DataRequesterPrivate::forwardReplyData() passes all four values on unchanged. The url comes
    // with the answer, not from the stored request, which a later request may have replaced by
    // then.
    void replyData(QByteArray data, QByteArray header, QString url, int error);
    // Carries no value: receivers call isConnected() for the new state. It is also what makes QML
    // bindings read the property again.
    void connectionStateChanged();
    void serverChanged();

public slots:
    void requestBootLoaderMode();
    void requestWarmReboot();
    void requestLogin(QString user, QString passwd);
    void requestChangePass(QString user, QString passOld, QString passNew);
    void requestRoleList();
    void requestSetRole(int role);
    void requestLogout();
    void requestOtp(QString userName);
    void requestOtpClear(QString user, QString passwd);
    void requestEventList(qulonglong first, int number);
    // The argument count picks the overload: requestEventList(100, 20) takes the one above,
    // requestEventList(100) this one. A connect by member pointer needs qOverload to say which is
    // meant.
    void requestEventList(qulonglong oldestEventId);
    void requestPossibleEvents();
    // Called without an id, it passes the largest 64-bit value, 18446744073709551615, so no id can
    // lie above the default.
    void requestFaultList(qulonglong fromId = std::numeric_limits<qulonglong>::max());
    void requestAlarmList();
    void requestStatusLEDs();
    void requestClearAlarms(QList<int> ids);
    void requestAlarmLEDList();
    void requestClearAlarmLEDs();
    void requestErHaList();
    void requestMenu();
    void requestConfigMenuNodes();
    bool requestParameterPage(QString page);
    void requestParameterListId(QStringList ids);
    void requestParameterListIdN(QStringList ids);
    void requestControlStatus(QStringList controls);
    void requestControlSelect(QString control, int cmd);
    void requestControlOperate(QString control, int cmd);
    void requestClosePredict(QString control);
    void requestCloseActivate(QString control);
    void requestControlCancel(QString control);
    void requestControlWrite(QString control, int cmd);
    void requestLRList();
    void requestSetLRState(QString state);
    void requestClientTranslations(QString language);
    void requestLanguageBinary(QString language);
    void requestLanguageList();
    void requestFbNames();
    void requestStatus(bool activity);
    void requestStatusPaired(bool activity, bool homeButton, bool hmiWakeup, QString localAddress);
    void requestCancelFwUpdate();
    void requestSetSelectedSG(int sg);
    void requestCopySG(int source, int target);
    void requestReserveWrite();
    void requestWriteValue(QString id, QString value);
    void requestWriteAFLTestValue(QString id, QString value);
    void requestWriteProtocolTestValue(QString id, QString value);
    void requestCommit(bool commit);
    void requestRestoreAFLTests();
    void requestRestoreProtocolTests();
    void requestHmiPairUpdateWrite(QStringList keys, QStringList values);
    void requestHmiPairUpdateList();
    void requestDisturbanceList();
    void requestDisturbanceTrig();
    void requestDisturbanceClear();
    void requestDisturbanceDelete(QStringList names);
    void requestLoadProfileList();
    void requestURL(QString url);
    void requestSLDPages();
    void requestSLDSymbols();
    void requestHomePages();
    void requestFaultRecordList();
    void requestFaultRecordClear();
    void requestFaultRecord(int id);
    void requestDynData(QString url);
    void requestResource(QString file);
    void requestFuncList();
    void requestIOCards();
    void requestIOCardsForce(int slot, int channel, QString value, bool inSecUnit);
    void requestIOCardsForceOff(int slot, int channel);
    void requestIOCardsForceOff();
    void requestGooseSubscribe();
    void requestGoosePublish();
    void requestSmvSubscribe();
    void requestSmvPublish();
    void requestGraphs();
    void uploadFile(QString url, QByteArray formData, QString pathName, QString fileName);
    void requestDataDumpFlags();
    void requestDataDump(uint flags);
    // moc also registers the shorter forms of a slot with default arguments, so QML can call this
    // with no list, with ids alone or with both.
    void requestDataLog(QStringList ids = QStringList(), QStringList values = QStringList());

    // Call it after the request to be repeated: get() and post() in DataRequesterPrivate stop the
    // poll timer, so a later request through them ends the polling.
    bool startPolling(int interval);
    bool stopPolling();

private:
    // The pointer is set once at construction and cannot be reseated, while the request behind it
    // keeps changing.
    DataRequesterPrivate *const d;
};

#endif // DATAREQUESTER_H
