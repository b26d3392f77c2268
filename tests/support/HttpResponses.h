#ifndef HTTPRESPONSES_H
#define HTTPRESPONSES_H

#include <QByteArray>
#include <QList>

// Responses of status 200 as a device sends them, for fixtures; moreLines
// are whole head lines (each with its CR LF) put before the framing line.
QByteArray responseWithLength(const QByteArray &body, const QByteArray &moreLines = QByteArray());
QByteArray chunkedResponse(const QList<QByteArray> &chunks, const QByteArray &moreLines = QByteArray());

#endif // HTTPRESPONSES_H
