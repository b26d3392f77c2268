// Writes the seed inputs of fuzz_HttpClientParser into the directory given,
// from readable responses (see that target for the three leading bytes).

#include "Simulator/DeviceSim/GzipCompress.h"
#include "HttpResponses.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Requests per connection, flags, piece size and drop position, as the target reads them.
QByteArray control(int requests, int flags, int pieceSize, char drop)
{
    QByteArray bytes;
    bytes += char((requests - 1) | flags);
    bytes += char(pieceSize == 0 ? 1 : (pieceSize - 1) * 2);
    bytes += drop;
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;

    const int ResetOnError = 8;
    const int Refill = 16;
    const int ResetOnResponse = 32;
    const QByteArray page("<param id=\"H:1234\" value=\"50.0\"/>\n");
    const QByteArray compressed = gzipCompress(page.repeated(40));
    const QByteArray gzipLine("Content-Encoding: gzip\r\n");
    const QList<QPair<QString, QByteArray>> seeds {
        {"two-responses",
         control(2, 0, 0, '~') + responseWithLength("hello")
             + responseWithLength("", "Set-Cookie: C0=abc; Path=/\r\n")},
        {"chunked-then-close",
         control(3, ResetOnError, 0, '~') + chunkedResponse({"12345", "678"})
             + responseWithLength("ab", "Connection: close\r\n") + responseWithLength("x")},
        {"gzip", control(1, 0, 0, '~') + responseWithLength(compressed, gzipLine)},
        {"gzip-chunked",
         control(2, Refill, 7, '~')
             + chunkedResponse({compressed.left(20), compressed.mid(20)}, gzipLine)
             + responseWithLength("tail")},
        {"pieces-and-drop",
         control(4, Refill | ResetOnError, 3, '?') + responseWithLength("one")
             + chunkedResponse({"two"}) + responseWithLength("three") + responseWithLength("four")},
        {"drop-in-response",
         control(3, ResetOnResponse, 0, '~') + responseWithLength("one") + responseWithLength("two")
             + responseWithLength("three")},
        {"broken-status-line",
         control(2, ResetOnError, 0, '~') + "HTTP/1.1 200\r\n\r\n" + responseWithLength("after")},
    };
    for (const auto &seed : seeds) {
        QFile file(dir.filePath(seed.first));
        if (!file.open(QIODevice::WriteOnly) || file.write(seed.second) != seed.second.size())
            return 1;
    }
    return 0;
}
