// Feeds arbitrary bytes to the HTTP engine as the response stream of two
// connections in turn and checks that the ids it reports stay consistent:
// consecutive, never beyond the requests written, every request answered or
// reported lost exactly once, nothing parsed after a readError; and that no
// head or body handed out is beyond the engine's bounds.
//
// Input: byte 0 sets the requests per connection (bits 0-2), whether the
// owner drops the stream from inside readError (bit 3), whether every
// response lets the owner write one more request (bit 4) and whether the
// owner drops the stream from inside the first response (bit 5); byte 1 the size
// of the pieces the stream arrives in (odd: all at once); byte 2 where the
// first connection drops ('~' and above: after the whole stream); the rest
// is the stream.

#include "DataAccess/HttpClientParser.h"

#include "FuzzSupport.h"
#include "MemoryStream.h"

using FuzzSupport::broken;

namespace {

const int MaxRefills = 64;
// Lowered, so that inputs reach it.
const int MaxBodySize = 128 * 1024;

class Checker
{
public:
    Checker(HttpClientParser *parser, int flags)
        : parser(parser)
        , resetOnError(flags & 8)
        , refill(flags & 16)
        , resetOnResponse(flags & 32)
    {
        QObject::connect(parser, &HttpClientParser::responseReceived, parser,
                         [this](qulonglong id, const QByteArray &header, const QByteArray &body, int error) {
                             response(id, header, body, error);
                         });
        QObject::connect(parser, &HttpClientParser::chunkedDataSizeChanged, parser,
                         [this](int bytes) { progress(bytes); });
        QObject::connect(parser, &HttpClientParser::readError, parser, [this] { readError(); });
    }

    void write(int requests)
    {
        for (int i = 0; i < requests; ++i) {
            if (parser->get(QStringLiteral("/cgi/page"), QStringLiteral("device")) != ++written)
                broken("request id out of sequence");
        }
    }

    void reset()
    {
        // A reset from a receiver inside a reset is left to the outer one.
        const bool outer = resetting;
        resetting = true;
        parser->adjustTxRxIndexes();
        resetting = outer;
        if (outer)
            return;
        if (reported != written)
            broken("reset left requests unanswered");
        if (parser->isClosing())
            broken("still closing after a reset");
        outOfStep = false;
    }

private:
    void response(qulonglong id, const QByteArray &header, const QByteArray &body, int error)
    {
        if (id != reported + 1)
            broken("response ids not consecutive");
        if (id > written)
            broken("response id of a request never written");
        if (header.isEmpty() && (error != -2 || !resetting))
            broken("lost report outside a reset");
        if (!header.isEmpty() && outOfStep)
            broken("response parsed after readError");
        if (header.size() > HttpClientParser::MaxHeadSize || body.size() > MaxBodySize)
            broken("response beyond the bounds");
        reported = id;
        bodySoFar = 0;
        if (refill && !resetting && !header.isEmpty() && !parser->isClosing() && refills < MaxRefills) {
            ++refills;
            write(1);
        }
        if (resetOnResponse && !header.isEmpty()) {
            resetOnResponse = false;
            reset();
        }
    }

    void progress(int bytes)
    {
        if (bytes <= bodySoFar || outOfStep)
            broken("progress not growing");
        if (bytes > MaxBodySize)
            broken("chunked body beyond the bound");
        bodySoFar = bytes;
    }

    void readError()
    {
        if (!parser->isClosing())
            broken("readError while not closing");
        outOfStep = true;
        if (resetOnError)
            reset();
    }

    HttpClientParser *parser;
    const bool resetOnError;
    const bool refill;
    bool resetOnResponse;
    qulonglong written = 0;
    qulonglong reported = 0;
    int refills = 0;
    int bodySoFar = 0;
    bool resetting = false;
    bool outOfStep = false;
};

void feed(MemoryStream &stream, const QByteArray &bytes, int pieceSize)
{
    for (int i = 0; i < bytes.size(); i += pieceSize) {
        stream.feed(bytes.mid(i, pieceSize));
        stream.processUntilIdle();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 3 || size > 1 << 20)
        return 0;
    const int requests = (bytes[0] & 7) + 1;
    const int pieceSize = bytes[1] % 2 ? int(size) : bytes[1] / 2 + 1;
    const QByteArray input(reinterpret_cast<const char *>(bytes) + 3, int(size) - 3);
    const int drop = bytes[2] >= '~' ? input.size() : bytes[2] * input.size() / '~';

    MemoryStream stream;
    HttpClientParser parser(&stream);
    parser.setMaxBodySize(MaxBodySize);
    Checker checker(&parser, bytes[0]);

    checker.write(requests);
    feed(stream, input.left(drop), pieceSize);
    checker.reset();
    checker.write(requests);
    feed(stream, input.mid(drop), pieceSize);
    checker.reset();
    return 0;
}
