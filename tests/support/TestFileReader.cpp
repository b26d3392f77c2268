/*
 * Reads raw bytes; a failed open looks like an empty file.
 */
#include "TestFileReader.h"

#include <QFile>

QByteArray readTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
