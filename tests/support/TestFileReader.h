#ifndef TESTFILEREADER_H
#define TESTFILEREADER_H

#include <QByteArray>
#include <QString>

// The bytes of a file a test made or a program wrote; empty when it cannot be read.
QByteArray readTestFile(const QString &path);

#endif // TESTFILEREADER_H
