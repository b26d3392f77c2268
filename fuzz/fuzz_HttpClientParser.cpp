// Feeds arbitrary bytes to the HTTP engine as the response stream of two
// connections in turn and checks that the ids it reports stay consistent.
//
// Input: byte 0 sets the requests per connection, byte 1 the size of the
// pieces the stream arrives in, byte 2 where the first connection drops;
// the rest is the stream.

#include "DataAccess/HttpClientParser.h"

#include "MemoryStream.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

void discardRecord(QtMsgType, const QMessageLogContext &, const QString &) {}

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "inconsistent engine: %s\n", what);
    std::abort();
}

class Checker
{
public:
    explicit Checker(HttpClientParser *parser)
        : parser(parser)
    {
        QObject::connect(parser, &HttpClientParser::responseReceived, parser,
                         [this](qulonglong id, const QByteArray &header, const QByteArray &,
                                int error) { response(id, header, error); });
        QObject::connect(parser, &HttpClientParser::chunkedDataSizeChanged, parser,
                         [this](int bytes) { progress(bytes); });
        QObject::connect(parser, &HttpClientParser::readError, parser, [this] {
            if (!this->parser->isClosing())
                broken("readError while not closing");
            outOfStep = true;
        });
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
        resetting = true;
        parser->adjustTxRxIndexes();
        resetting = false;
        if (reported != written)
            broken("reset left requests unanswered");
        if (parser->isClosing())
            broken("still closing after a reset");
        outOfStep = false;
    }

private:
    void response(qulonglong id, const QByteArray &header, int error)
    {
        if (id != reported + 1)
            broken("response ids not consecutive");
        if (id > written)
            broken("response id of a request never written");
        if (header.isEmpty() && (error != -2 || !resetting))
            broken("lost report outside a reset");
        if (!header.isEmpty() && outOfStep)
            broken("response parsed after readError");
        reported = id;
        bodySoFar = 0;
    }

    void progress(int bytes)
    {
        if (bytes <= bodySoFar || outOfStep)
            broken("progress not growing");
        bodySoFar = bytes;
    }

    HttpClientParser *parser;
    qulonglong written = 0;
    qulonglong reported = 0;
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
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(discardRecord);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 3 || size > 1 << 20)
        return 0;
    const int requests = bytes[0] % 8 + 1;
    const int pieceSize = bytes[1] % 2 ? int(size) : bytes[1] / 2 + 1;
    const QByteArray input(reinterpret_cast<const char *>(bytes) + 3, int(size) - 3);
    const int drop = int(qint64(bytes[2]) * input.size() / 255);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    Checker checker(&parser);

    checker.write(requests);
    feed(stream, input.left(drop), pieceSize);
    checker.reset();
    checker.write(requests);
    feed(stream, input.mid(drop), pieceSize);
    checker.reset();
    return 0;
}
