#ifndef HTTPSTATUSTEXT_H
#define HTTPSTATUSTEXT_H

#include <QByteArray>

// The reason phrase a server we write puts after the status code, "Error"
// for a status it has no phrase for.
QByteArray httpReasonPhrase(int status);

#endif // HTTPSTATUSTEXT_H
