#ifndef TESTOPENSSL_H
#define TESTOPENSSL_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs the openssl program found on the search path and waits for it, for at
// most a minute. Returns its standard output when it exited with 0; else
// empty, with what went wrong (its standard error) in error when given.
QByteArray runOpenssl(const QStringList &arguments, QString *error = nullptr);

#endif // TESTOPENSSL_H
