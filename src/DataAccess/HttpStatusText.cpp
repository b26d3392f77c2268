/*
 * Turns a status code into its reason phrase with one switch, whose default covers the codes not
 * listed.
 */
#include "DataAccess/HttpStatusText.h"

QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Error";
    }
}
