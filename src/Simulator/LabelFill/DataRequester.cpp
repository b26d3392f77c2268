/*
 * Defines the members of DataRequester as stubs, so code written against that class links and runs
 * with no connection behind it. The request methods drop their arguments, and those with a bool
 * result return false. No call changes any state, so calls may come in any order and be repeated
 * without a different outcome. Only the constructor and destructor do real work, as a pair around
 * the private object.
 */
#include "DataAccess/DataRequester.h"

// The requester of a program without a device: the same interface, nothing
// behind it. Every request returns at once, nothing is ever emitted, so a
// model that asks for texts simply gets none.
class DataRequesterPrivate
{
public:
    int unused = 0;
};

DataRequester::DataRequester(QObject *parent)
    : QObject(parent)
    , d(new DataRequesterPrivate)
{
}

DataRequester::~DataRequester()
{
    // The private object is no QObject and has no parent to delete it, so it has to be released
    // here.
    delete d;
}

// A constant: no request turns it true, so a loop that waits for a connection would not end.
bool DataRequester::isConnected() const
{
    return false;
}

void DataRequester::requestBootLoaderMode()
{
}

void DataRequester::requestWarmReboot()
{
}

// The parameters stay unnamed because nothing reads them; their types still have to match the
// declaration, or the definition does not compile.
void DataRequester::requestLogin(QString, QString)
{
}

void DataRequester::requestChangePass(QString, QString, QString)
{
}

void DataRequester::requestRoleList()
{
}

void DataRequester::requestSetRole(int)
{
}

void DataRequester::requestLogout()
{
}

void DataRequester::requestOtp(QString)
{
}

void DataRequester::requestOtpClear(QString, QString)
{
}

void DataRequester::requestEventList(qulonglong, int)
{
}

// Does not forward to the overload with two arguments: a body given to one leaves the other
// without effect.
void DataRequester::requestEventList(qulonglong)
{
}

void DataRequester::requestPossibleEvents()
{
}

void DataRequester::requestFaultList(qulonglong)
{
}

void DataRequester::requestAlarmList()
{
}

void DataRequester::requestStatusLEDs()
{
}

void DataRequester::requestClearAlarms(QList<int>)
{
}

void DataRequester::requestAlarmLEDList()
{
}

void DataRequester::requestClearAlarmLEDs()
{
}

void DataRequester::requestErHaList()
{
}

void DataRequester::requestMenu()
{
}

void DataRequester::requestConfigMenuNodes()
{
}

// Unlike the void requests around it, this one gives its caller an immediate result: false for any
// argument, an empty string included.
bool DataRequester::requestParameterPage(QString)
{
    return false;
}

void DataRequester::requestParameterListId(QStringList)
{
}

void DataRequester::requestParameterListIdN(QStringList)
{
}

void DataRequester::requestControlStatus(QStringList)
{
}

void DataRequester::requestControlSelect(QString, int)
{
}

// No selection is remembered from requestControlSelect(), so operating without selecting first
// ends the same way as the full sequence.
void DataRequester::requestControlOperate(QString, int)
{
}

void DataRequester::requestClosePredict(QString)
{
}

void DataRequester::requestCloseActivate(QString)
{
}

void DataRequester::requestControlCancel(QString)
{
}

void DataRequester::requestControlWrite(QString, int)
{
}

void DataRequester::requestLRList()
{
}

void DataRequester::requestSetLRState(QString)
{
}

void DataRequester::requestClientTranslations(QString)
{
}

void DataRequester::requestLanguageBinary(QString)
{
}

void DataRequester::requestLanguageList()
{
}

void DataRequester::requestFbNames()
{
}

void DataRequester::requestStatus(bool)
{
}

void DataRequester::requestStatusPaired(bool, bool, bool, QString)
{
}

void DataRequester::requestCancelFwUpdate()
{
}

void DataRequester::requestSetSelectedSG(int)
{
}

void DataRequester::requestCopySG(int, int)
{
}

void DataRequester::requestReserveWrite()
{
}

void DataRequester::requestWriteValue(QString, QString)
{
}

void DataRequester::requestWriteAFLTestValue(QString, QString)
{
}

void DataRequester::requestWriteProtocolTestValue(QString, QString)
{
}

// Values passed to requestWriteValue() were dropped there, so nothing is pending here, whichever
// flag is given.
void DataRequester::requestCommit(bool)
{
}

void DataRequester::requestRestoreAFLTests()
{
}

void DataRequester::requestRestoreProtocolTests()
{
}

void DataRequester::requestHmiPairUpdateWrite(QStringList, QStringList)
{
}

void DataRequester::requestHmiPairUpdateList()
{
}

void DataRequester::requestDisturbanceList()
{
}

void DataRequester::requestDisturbanceTrig()
{
}

void DataRequester::requestDisturbanceClear()
{
}

void DataRequester::requestDisturbanceDelete(QStringList)
{
}

void DataRequester::requestLoadProfileList()
{
}

void DataRequester::requestURL(QString)
{
}

void DataRequester::requestSLDPages()
{
}

void DataRequester::requestSLDSymbols()
{
}

void DataRequester::requestHomePages()
{
}

void DataRequester::requestFaultRecordList()
{
}

void DataRequester::requestFaultRecordClear()
{
}

void DataRequester::requestFaultRecord(int)
{
}

void DataRequester::requestDynData(QString)
{
}

void DataRequester::requestResource(QString)
{
}

void DataRequester::requestFuncList()
{
}

void DataRequester::requestIOCards()
{
}

void DataRequester::requestIOCardsForce(int, int, QString, bool)
{
}

void DataRequester::requestIOCardsForceOff(int, int)
{
}

// Separate from the overload with two numbers; neither calls the other.
void DataRequester::requestIOCardsForceOff()
{
}

void DataRequester::requestGooseSubscribe()
{
}

void DataRequester::requestGoosePublish()
{
}

void DataRequester::requestSmvSubscribe()
{
}

void DataRequester::requestSmvPublish()
{
}

void DataRequester::requestGraphs()
{
}

// The byte array is implicitly shared, so passing even a large file by value copies no content,
// and no reference to it is kept after the return.
void DataRequester::uploadFile(QString, QByteArray, QString, QString)
{
}

void DataRequester::requestDataDumpFlags()
{
}

void DataRequester::requestDataDump(uint)
{
}

void DataRequester::requestDataLog(QStringList, QStringList)
{
}

// Starts no timer, whatever the number, zero and negative ones included.
bool DataRequester::startPolling(int)
{
    return false;
}

// Gives false even right after startPolling(), which leaves nothing behind to stop.
bool DataRequester::stopPolling()
{
    return false;
}
