// Feeds pipelined responses through the HTTP engine, in 16 KiB pieces as a
// TLS socket would deliver them, and prints responses and megabytes per second.

#include "DataAccess/Gzip.h"
#include "DataAccess/HttpClientParser.h"
#include "DataAccess/HttpResponseFraming.h"
#include "HttpResponses.h"
#include "Logging/MessageHandler.h"
#include "MemoryStream.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

const int PieceSize = 16 * 1024;

struct Workload
{
    const char *name;
    QList<QByteArray> responses; // sent in turn, over and over
    int count;
};

QByteArray text(int size)
{
    const QByteArray line("<param id=\"H:1234\" value=\"50.0\" unit=\"Hz\"/>\n");
    return line.repeated(size / line.size() + 1).left(size);
}

void run(const Workload &workload)
{
    MemoryStream stream;
    HttpClientParser parser(&stream);
    int received = 0;
    qint64 bodyBytes = 0;
    QObject::connect(&parser, &HttpClientParser::responseReceived,
                     [&](qulonglong, const QByteArray &, const QByteArray &data, int error) {
                         if (error == 200)
                             ++received;
                         bodyBytes += data.size();
                     });
    for (int i = 0; i < workload.count; ++i)
        parser.get(QStringLiteral("/cgi/page"), QStringLiteral("device"));
    stream.clearWritten();

    qint64 wireBytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < workload.count; ++i) {
        const QByteArray &response = workload.responses.at(i % workload.responses.size());
        for (int offset = 0; offset < response.size(); offset += PieceSize) {
            stream.feed(response.mid(offset, PieceSize));
            stream.processUntilIdle();
        }
        wireBytes += response.size();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;

    std::printf("%-36s %7d responses %7.3f s %9.0f responses/s %8.1f MB/s on the wire"
                " %8.1f MB/s of bodies%s\n",
                workload.name, received, seconds, received / seconds, wireBytes / 1e6 / seconds,
                bodyBytes / 1e6 / seconds, received == workload.count ? "" : "  INCOMPLETE");
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    const QByteArray small = responseWithLength(text(200));
    const QByteArray large = responseWithLength(text(256 * 1024));
    const QByteArray chunks = chunkedResponse(HttpResponseFraming::chunksOf(text(64 * 1024), 4096));
    const QByteArray gzip
        = responseWithLength(gzipCompress(text(64 * 1024)), "Content-Encoding: gzip\r\n");

    const QList<Workload> workloads {
        {"small, 200 B body", {small}, 100000},
        {"large, 256 KiB body", {large}, 2000},
        {"chunked, 16 chunks of 4 KiB", {chunks}, 5000},
        {"gzip, 64 KiB decoded", {gzip}, 5000},
        {"mixed: small, large, chunked, gzip", {small, large, chunks, gzip}, 8000},
    };
    for (const Workload &workload : workloads)
        run(workload);
    return 0;
}
