// Feeds pipelined responses through the HTTP engine, in 16 KiB pieces as a
// TLS socket would deliver them, and prints responses and megabytes per
// second; then how much memory the largest answer takes at its peak, and
// how soon hostile heads are refused.

#include "DataAccess/Gzip.h"
#include "DataAccess/HttpClientParser.h"
#include "DataAccess/HttpResponseFraming.h"
#include "HttpResponses.h"
#include "Logging/MessageHandler.h"
#include "MemoryStream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

const int PieceSize = 16 * 1024;

// What one call of run feeds. The responses are taken by index modulo their number, so the list
// must not be empty, and perRead must be at least 1 or the loop in run would not move on.
struct Workload
{
    const char *name;
    QList<QByteArray> responses; // sent in turn, over and over
    int count;
    int perRead; // responses that arrive together, as pipelined answers do
};

// Repeats a 44-byte line once more than fits, then cuts to the exact size: 200 bytes need 200 / 44
// + 1 = 5 lines, 220 bytes, cut to 200.
QByteArray text(int size)
{
    const QByteArray line("<param id=\"H:1234\" value=\"50.0\" unit=\"Hz\"/>\n");
    return line.repeated(size / line.size() + 1).left(size);
}

// Lets the parser work off each piece before the next arrives. The last piece may be shorter,
// since mid stops at the end of the data.
void feed(MemoryStream &stream, const QByteArray &bytes)
{
    for (int offset = 0; offset < bytes.size(); offset += PieceSize) {
        stream.feed(bytes.mid(offset, PieceSize));
        stream.processUntilIdle();
    }
}

// Asks for all the answers first, then times only the joining and feeding of them, so that the
// cost of making requests stays out of the figures.
void run(const Workload &workload)
{
    MemoryStream stream;
    HttpClientParser parser(&stream);
    int received = 0;
    qint64 bodyBytes = 0;
    QObject::connect(&parser, &HttpClientParser::responseReceived,
                     [&](qulonglong, const QByteArray &, const QByteArray &data, int error) {
                         // Only answers with status 200 count as received, while the body bytes of
                         // every answer are added up.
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
    for (int i = 0; i < workload.count; i += workload.perRead) {
        QByteArray together;
        // The index runs on across reads, so the mix does not start afresh with each one: with
        // four responses and five per read, the first read takes 0, 1, 2, 3, 0 and the next starts
        // at 1. The second condition cuts the last read short at count.
        for (int j = i; j < i + workload.perRead && j < workload.count; ++j)
            together += workload.responses.at(j % workload.responses.size());
        feed(stream, together);
        wireBytes += together.size();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;

    std::printf("%-36s %7d responses %7.3f s %9.0f responses/s %8.1f MB/s on the wire"
                " %8.1f MB/s of bodies%s\n",
                workload.name, received, seconds, received / seconds, wireBytes / 1e6 / seconds,
                bodyBytes / 1e6 / seconds, received == workload.count ? "" : "  INCOMPLETE");
}

// The process's peak resident size since the last reset (Linux).
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel gives the figure in KiB after the colon, padded with white space: 20480 kB
        // becomes 20.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

void resetPeak()
{
    // Writing 5 here sets the peak back to the current resident size. QFile may buffer the write,
    // but closes the file on return, so the reset is done before the caller reads the peak.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

void runLargest(const char *name, const QByteArray &response, int bodySize)
{
    MemoryStream stream;
    HttpClientParser parser(&stream);
    int error = 0;
    QObject::connect(&parser, &HttpClientParser::responseReceived,
                     [&](qulonglong, const QByteArray &, const QByteArray &, int status) { error = status; });
    parser.get(QStringLiteral("/cgi/page"), QStringLiteral("device"));
    // The whole response is already in memory here, so the growth measured is what the feeding and
    // parsing add to it.
    resetPeak();
    const double before = peakMegabytes();
    feed(stream, response);
    const double growth = peakMegabytes() - before;
    std::printf("%-36s peak growth %6.0f MB for a body of %4d MB: %4.2f times%s\n", name, growth, bodySize >> 20,
                growth / (bodySize / 1048576.0), error == 200 ? "" : "  NOT RECEIVED");
}

// How many bytes of a hostile head the engine reads before it gives the stream up.
void runHostile(const char *name, const QByteArray &head)
{
    MemoryStream stream;
    HttpClientParser parser(&stream);
    bool refused = false;
    QObject::connect(&parser, &HttpClientParser::readError, [&refused] { refused = true; });
    parser.get(QStringLiteral("/cgi/page"), QStringLiteral("device"));

    QElapsedTimer timer;
    timer.start();
    int offset = 0;
    // The offset moves on after the refused piece too, so the count comes in steps of 16 KiB: a
    // refusal within the first piece shows as 16384 bytes.
    for (; offset < head.size() && !refused; offset += PieceSize) {
        stream.feed(head.mid(offset, PieceSize));
        stream.processUntilIdle();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%-36s %s after %9d bytes %8.3f s\n", name, refused ? "refused" : "NOT REFUSED", offset, seconds);
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    const int largest = int(HttpClientParser::DefaultMaxBodySize);
    runLargest("largest answer, 256 MiB body", responseWithLength(text(largest)), largest);

    const QByteArray small = responseWithLength(text(200));
    const QByteArray large = responseWithLength(text(256 * 1024));
    const QByteArray chunks = chunkedResponse(HttpResponseFraming::chunksOf(text(64 * 1024), 4096));
    const QByteArray gzip = responseWithLength(gzipCompress(text(64 * 1024)), "Content-Encoding: gzip\r\n");

    const QList<Workload> workloads{
        {"small, 200 B body", {small}, 100000, 1},
        {"small, 5 pipelined per read", {small}, 100000, 5},
        {"large, 256 KiB body", {large}, 2000, 1},
        {"chunked, 16 chunks of 4 KiB", {chunks}, 5000, 1},
        {"gzip, 64 KiB decoded", {gzip}, 5000, 1},
        {"mixed: small, large, chunked, gzip", {small, large, chunks, gzip}, 8000, 1},
        {"mixed, 5 pipelined per read", {small, large, chunks, gzip}, 8000, 5},
    };
    for (const Workload &workload : workloads)
        run(workload);

    // Both heads begin with a valid status line and hold no empty line, so the parser never sees
    // the end of the head.
    const QByteArray status("HTTP/1.1 200 OK\r\n");
    runHostile("head line without an end, 16 MiB", status + QByteArray(16 << 20, 'a'));
    runHostile("endless head lines, 16 MiB", status + QByteArray("X: a\r\n").repeated((16 << 20) / 6));
    return 0;
}
