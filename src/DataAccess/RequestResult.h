#ifndef REQUESTRESULT_H
#define REQUESTRESULT_H

#include <QObject>

// The result code that travels with every answer: the response's HTTP
// status, or a negative code for an answer that never came. The engine and
// the connection report the same codes, so both take them from here.
class RequestResult
{
    Q_GADGET
public:
    enum RequestErrors {
        ALL_OK = 200,
        ErrorAlreadyQueued = -3,
        ErrorLostResponse = -2,
        ErrorBadRequest = 400,
        ErrorUnauthorized = 401,
        ErrorForbidden = 403,
        ErrorNotFound = 404,
    };
    Q_ENUM(RequestErrors)
};

#endif // REQUESTRESULT_H
