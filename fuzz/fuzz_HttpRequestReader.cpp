// Feeds arbitrary bytes to the simulator's request reader twice, all at once
// and in pieces, and checks that both readings agree and stay within the
// reader's bounds: every request a head of at most MaxHeaderLines lines
// with a body of exactly its length (recording) or none (serving), and
// never more unread bytes than one line may hold while the reader asks for
// more.
//
// Input: byte 0 chooses the mode (bit 0: recording) and the size of the
// pieces of the second reading (bits 1-7, plus one); the rest is the stream.

#include "Simulator/DeviceSim/HttpRequestReader.h"

#include "FuzzSupport.h"
#include "MemoryStream.h"

#include <QList>

#include <algorithm>

using FuzzSupport::broken;

namespace {

struct Reading
{
    QList<HttpRequest> requests;
    HttpRequestReader::Result end = HttpRequestReader::NeedMore;
};

bool isPrintable(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c >= '!' && c <= '~'; });
}

void check(const HttpRequest &request, HttpRequestReader::Mode mode)
{
    if (request.method.isEmpty() || !request.target.startsWith('/'))
        broken("request line fields");
    if (request.minorVersion < 0 || request.minorVersion > 9)
        broken("minor version");
    if (request.headers.size() > HttpRequestReader::MaxHeaderLines)
        broken("too many header lines");
    if (request.hasHeader("Transfer-Encoding"))
        broken("transfer coding accepted");
    const qint64 length = request.bodyLength();
    if (length < 0)
        broken("invalid body length accepted");
    if (mode == HttpRequestReader::Recording ? request.body.size() != length : !request.body.isEmpty())
        broken("body size");
    if (mode == HttpRequestReader::Serving && !isPrintable(request.target))
        broken("target not printable");
}

// The reader may only ask for more while the unread bytes could still be one line.
void checkWaiting(const MemoryStream &stream)
{
    if (stream.bytesAvailable() > HttpRequestReader::MaxLineLength)
        broken("unbounded bytes left unread");
}

Reading read(const QByteArray &input, HttpRequestReader::Mode mode, int pieceSize)
{
    MemoryStream stream;
    HttpRequestReader reader(&stream, mode);
    Reading reading;
    for (int at = 0; at < input.size(); at += pieceSize) {
        stream.feed(input.mid(at, pieceSize));
        while (true) {
            const HttpRequestReader::Result result = reader.read();
            if (result == HttpRequestReader::NeedMore) {
                checkWaiting(stream);
                break;
            }
            if (result != HttpRequestReader::Complete) {
                reading.end = result;
                return reading;
            }
            reading.requests.append(reader.takeRequest());
            check(reading.requests.last(), mode);
        }
    }
    return reading;
}

bool same(const HttpRequest &a, const HttpRequest &b)
{
    return a.method == b.method && a.target == b.target && a.minorVersion == b.minorVersion && a.headers == b.headers
        && a.body == b.body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const auto mode = bytes[0] & 1 ? HttpRequestReader::Recording : HttpRequestReader::Serving;
    const int pieceSize = (bytes[0] >> 1) + 1;
    const QByteArray input(reinterpret_cast<const char *>(bytes) + 1, int(size) - 1);

    const Reading whole = read(input, mode, qMax(1, input.size()));
    const Reading pieces = read(input, mode, pieceSize);
    if (whole.end != pieces.end)
        broken("the end depends on how the bytes arrive");
    if (whole.requests.size() != pieces.requests.size())
        broken("the requests depend on how the bytes arrive");
    for (int i = 0; i < whole.requests.size(); ++i) {
        if (!same(whole.requests.at(i), pieces.requests.at(i)))
            broken("a request depends on how the bytes arrive");
    }
    return 0;
}
