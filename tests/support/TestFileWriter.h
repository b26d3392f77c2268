#ifndef TESTFILEWRITER_H
#define TESTFILEWRITER_H

#include <QByteArray>
#include <QString>

// Writes a fixture file, creating its directories; false when that fails.
bool writeTestFile(const QString &path, const QByteArray &content);

#endif // TESTFILEWRITER_H
