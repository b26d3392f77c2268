#include "DataAccess/HttpClientParser.h"

#include "DataAccess/Gzip.h"
#include "DataAccess/RequestResult.h"

#include <QDebug>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <cstring>
#include <limits>

namespace {

const char UserAgent[] = "User-Agent: TAVI/1.0.0\r\n";
// Multipart delimiters: 20 hyphens in the boundary parameter, two more in the body.
const char BoundaryPrefix[] = "--------------------";
const char DelimiterPrefix[] = "----------------------";
// The largest size a QByteArray can hold.
const int MaxByteArraySize = std::numeric_limits<int>::max() - int(sizeof(QByteArrayData)) - 1;
const char Masked[] = "***";
// Head lines are read in pieces of this size.
const int LinePiece = 4096;
const char TransferEncoding[] = "Transfer-Encoding:";

// Reads a non-empty run of digits in base 10 or 16 that is at most limit.
bool parseNumber(const QByteArray &digits, int base, qint64 limit, qint64 *value)
{
    if (digits.isEmpty())
        return false;
    qint64 result = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        result = result * base + digit;
        if (result > limit)
            return false;
    }
    *value = result;
    return true;
}

// Where the run of digits that starts at position at in text ends.
int digitsEnd(const QByteArray &text, int at)
{
    while (at < text.size() && text.at(at) >= '0' && text.at(at) <= '9')
        ++at;
    return at;
}

// The digits of the status code of a status line, "HTTP/1.<minor> <code>
// <reason>" and CR LF, the reason perhaps empty; empty when the line is not one.
QByteArray statusCodeOf(const QByteArray &line)
{
    if (!line.startsWith("HTTP/1.") || !line.endsWith("\r\n"))
        return QByteArray();
    const int minorEnd = digitsEnd(line, 7);
    const int codeEnd = digitsEnd(line, minorEnd + 1);
    if (minorEnd == 7 || line.at(minorEnd) != ' ' || codeEnd == minorEnd + 1 || codeEnd > line.size() - 3
        || line.at(codeEnd) != ' ')
        return QByteArray();
    return line.mid(minorEnd + 1, codeEnd - minorEnd - 1);
}

// The length of a line "Content-Length: <digits>" and CR LF; -1 when the line
// is not one or the length is beyond what a byte array holds.
qint64 contentLengthOf(const QByteArray &line)
{
    static const char Prefix[] = "Content-Length: ";
    const int prefix = int(sizeof(Prefix)) - 1;
    qint64 length = -1;
    if (!line.startsWith(Prefix) || !line.endsWith("\r\n")
        || !parseNumber(line.mid(prefix, line.size() - prefix - 2), 10, MaxByteArraySize, &length))
        return -1;
    return length;
}

// The transfer codings a Transfer-Encoding line names, in the order they
// were applied; empty list elements name none.
QByteArrayList codingsOf(const QByteArray &line)
{
    QByteArrayList codings;
    const QList<QByteArray> elements = line.mid(int(sizeof(TransferEncoding)) - 1).split(',');
    for (const QByteArray &element : elements) {
        const QByteArray coding = element.trimmed();
        if (!coding.isEmpty())
            codings << coding;
    }
    return codings;
}

// A CR anywhere but before the LF that ends the line: a peer that takes it
// for a line end sees a line that the engine does not.
bool hasBareCr(const QByteArray &line)
{
    return line.size() > 2 && std::memchr(line.constData(), '\r', size_t(line.size() - 2));
}

QString cookieOf(const QByteArray &line)
{
    static const QRegularExpression expression(
        QRegularExpression::anchoredPattern(QStringLiteral("Set-Cookie: (C0=.*)\r\n")),
        QRegularExpression::DotMatchesEverythingOption);
    return expression.match(QString::fromLatin1(line)).captured(1);
}

// Masks the values of "name=value" pairs separated by ";" from position start on.
QByteArray maskedCookieLine(QByteArray line, int start, bool firstOnly)
{
    const bool cr = line.endsWith('\r');
    if (cr)
        line.chop(1);
    QList<QByteArray> pairs = line.mid(start).split(';');
    for (int i = 0; i < pairs.size() && (i == 0 || !firstOnly); ++i) {
        const int equals = pairs[i].indexOf('=');
        if (equals >= 0)
            pairs[i] = pairs[i].left(equals + 1) + Masked;
    }
    return line.left(start) + pairs.join(';') + (cr ? "\r" : "");
}

// The head for a log record: cookie values (the session) replaced by asterisks.
QByteArray maskedHead(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        const QByteArray start = line.left(11).toLower();
        if (start.startsWith("set-cookie:"))
            line = maskedCookieLine(line, 11, true);
        else if (start.startsWith("cookie:"))
            line = maskedCookieLine(line, 7, false);
    }
    return lines.join('\n');
}

QString maskedParameters(const QString &query)
{
    QStringList parameters = query.split(QLatin1Char('&'));
    for (QString &parameter : parameters) {
        const QString name = parameter.section(QLatin1Char('='), 0, 0);
        if (parameter.contains(QLatin1Char('='))
            && (name == QLatin1String("password") || name == QLatin1String("newPassword")))
            parameter = name + QLatin1Char('=') + QLatin1String(Masked);
    }
    return parameters.join(QLatin1Char('&'));
}

// Position of the parameter "name=" in a query, or -1.
int parameterStart(const QString &query, const QString &name)
{
    for (int i = query.indexOf(name); i >= 0; i = query.indexOf(name, i + 1)) {
        if (i == 0 || query.at(i - 1) == QLatin1Char('&'))
            return i;
    }
    return -1;
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// Outside text can neither split the request nor end a quoted form field.
bool isRefused(const QString &url, const QString &name, const QString &fileName)
{
    if (hasControlCharacter(url)) {
        qDebug() << "ERROR!!!! the url must not contain control characters" << HttpClientParser::maskedUrl(url);
        return true;
    }
    if (hasLineBreak(name) || hasLineBreak(fileName)) {
        qDebug() << "ERROR!!!! form field names must not contain CR or LF" << HttpClientParser::maskedUrl(url) << name
                 << fileName;
        return true;
    }
    return false;
}

QString quotedField(QString text)
{
    return text.replace(QLatin1Char('"'), QLatin1String("%22"));
}

} // namespace

HttpClientParser::HttpClientParser(QIODevice *socket, QObject *parent)
    : QObject(parent)
    , socket(socket)
    , debugOut(!qEnvironmentVariableIsEmpty("DEBUG_OUT_DATA"))
{
    connect(socket, &QIODevice::readyRead, this, &HttpClientParser::socketReadyRead);
    stepTimer.setSingleShot(true);
    stepTimer.setInterval(0);
    connect(&stepTimer, &QTimer::timeout, this, &HttpClientParser::socketReadyRead);
}

HttpClientParser::~HttpClientParser() = default;

qulonglong HttpClientParser::get(const QString &url, const QString &host)
{
    if (!url.startsWith(QLatin1Char('/'))) {
        qDebug() << "ERROR!!!! the url must start with \"/\"" << maskedUrl(url);
        return NotSentId;
    }
    if (isRefused(url, QString(), QString()))
        return NotSentId;

    QString request = QLatin1String("GET ") + url + QLatin1String(" HTTP/1.1\r\n")
        + QLatin1String("Accept-Encoding: gzip\r\n") + QLatin1String("Host: ") + host + QLatin1String("\r\n");
    if (!cookie.isEmpty())
        request += QLatin1String("Cookie: ") + cookie + QLatin1String("\r\n");
    request += QLatin1String(UserAgent) + QLatin1String("\r\n");
    write(request.toLatin1());

    ++txId;
    if (debugOut)
        qDebug().noquote() << "GET(" << txId << "):" << maskedUrl(url);
    return txId;
}

qulonglong HttpClientParser::post(const QString &url, const QString &host, const QByteArray &formData,
                                  const QString &name, const QString &fileName)
{
    if (isRefused(url, name, fileName))
        return NotSentId;
    ++txId;

    QString head = QLatin1String("POST ") + url + QLatin1String(" HTTP/1.1\r\n") + QLatin1String("Host: ") + host
        + QLatin1String("\r\n");
    if (!cookie.isEmpty())
        head += QLatin1String("Cookie: ") + cookie + QLatin1String("\r\n");
    head += QLatin1String(UserAgent);

    QByteArray partHead;
    QByteArray partEnd;
    if (!formData.isEmpty()) {
        const QString token = QUuid::createUuid().toString(QUuid::Id128);
        partHead = (QLatin1String(DelimiterPrefix) + token + QLatin1String("\r\n")
                    + QLatin1String("Content-Disposition: form-data; name=\"") + quotedField(name)
                    + QLatin1String("\"; filename=\"") + quotedField(fileName) + QLatin1String("\"\r\n")
                    + QLatin1String("Content-Type: application/octet-stream\r\n") + QLatin1String("\r\n"))
                       .toLatin1();
        partEnd = (QLatin1String("\r\n") + QLatin1String(DelimiterPrefix) + token + QLatin1String("--\r\n")).toLatin1();
        const qint64 length = qint64(partHead.size()) + formData.size() + partEnd.size();
        head += QLatin1String("Content-Length: ") + QString::number(length) + QLatin1String("\r\n")
            + QLatin1String("Content-Type: multipart/form-data; boundary=") + QLatin1String(BoundaryPrefix) + token
            + QLatin1String("\r\n");
    }
    head += QLatin1String("\r\n");

    write(head.toLatin1());
    if (!formData.isEmpty()) {
        write(partHead);
        write(formData);
        write(partEnd);
    }
    if (debugOut)
        qDebug().noquote() << "PUT(" << txId << "):" << maskedUrl(url);
    return txId;
}

qulonglong HttpClientParser::post(const QString &url, const QString &host, const QByteArray &formData,
                                  const QString &name)
{
    return post(url, host, formData, name, QString());
}

qulonglong HttpClientParser::post(const QString &url, const QString &host, const QByteArray &formData)
{
    return post(url, host, formData, QString(), QString());
}

qulonglong HttpClientParser::post(const QString &url, const QString &host)
{
    return post(url, host, QByteArray(), QString(), QString());
}

void HttpClientParser::clearCookie()
{
    cookie.clear();
}

void HttpClientParser::setMaxBodySize(qint64 bytes)
{
    maxBodySize = int(qBound<qint64>(0, bytes, MaxByteArraySize));
}

bool HttpClientParser::isClosing() const
{
    return closing;
}

QString HttpClientParser::maskedUrl(const QString &url)
{
    const int query = url.indexOf(QLatin1Char('?'));
    if (query < 0)
        return url;
    const QString path = url.left(query + 1);
    const QString parameters = url.mid(query + 1);
    if (url.startsWith(QLatin1String("/cgi/otp?cmd=clear"))) {
        // The value is inserted raw and may hold "&": mask up to the user name.
        const int value = parameterStart(parameters, QStringLiteral("value="));
        if (value >= 0) {
            const int end = parameters.indexOf(QLatin1String("&username="), value);
            const QString masked
                = path + maskedParameters(parameters.left(value)) + QLatin1String("value=") + QLatin1String(Masked);
            return end < 0 ? masked : masked + maskedParameters(parameters.mid(end));
        }
    }
    return path + maskedParameters(parameters);
}

void HttpClientParser::adjustTxRxIndexes()
{
    // A receiver may drop the stream again while it is being reset.
    if (resetting)
        return;
    resetting = true;

    // Deliver what arrived whole before the stream went away.
    if (!closing && socket->isOpen()) {
        qint64 buffered;
        do {
            buffered = socket->bytesAvailable();
        } while (step() && socket->bytesAvailable() < buffered);
    }
    if (socket->isOpen())
        socket->readAll();
    // Requests held for the old stream go with it; they are reported lost below.
    held.clear();
    stepTimer.stop();
    ++generation;
    clearMessage();
    closing = false;

    if (rxId > txId) {
        qDebug() << "Message index error:" << rxId << "(rxId) > (txId)" << txId;
        rxId = txId;
    }
    // Requests written while the losses are reported belong to the next stream.
    const qulonglong lastWritten = txId;
    while (rxId < lastWritten) {
        ++rxId;
        qDebug() << "Lost response: (txId rxId)" << txId << rxId;
        emit responseReceived(rxId, QByteArray(), QByteArray(), RequestResult::ErrorLostResponse);
    }
    resetting = false;
}

// Handles what is buffered as far as the bounds of one pass allow, the rest
// in the next pass, and writes the requests made meanwhile at the end.
void HttpClientParser::socketReadyRead()
{
    if (closing || resetting)
        return;
    const bool outerPass = !inPass;
    inPass = true;
    if (runPass())
        stepTimer.start();
    if (outerPass) {
        inPass = false;
        writeHeld();
    }
}

// True when the pass ended at a bound with work left.
bool HttpClientParser::runPass()
{
    const qulonglong firstId = rxId;
    const qint64 buffered = socket->bytesAvailable();
    while (step()) {
        if (rxId - firstId >= MaxResponsesPerPass || buffered - socket->bytesAvailable() >= MaxBytesPerPass)
            return true;
    }
    return false;
}

// Within a pass requests are held to its end, so that those made while
// several responses are handled go out in one write, one TLS record.
void HttpClientParser::write(const QByteArray &bytes)
{
    if (inPass)
        held += bytes;
    else
        socket->write(bytes);
}

void HttpClientParser::writeHeld()
{
    if (held.isEmpty())
        return;
    socket->write(held);
    held.clear();
}

// Does the work of the current state; true when it got on and the next step
// may follow at once.
bool HttpClientParser::step()
{
    switch (state) {
    case WaitStatusLine:
        return waitStatusLine();
    case ReadHeader:
        return readHeader();
    case ReadBody:
        return readBody();
    case ReadChunkSize:
        return readChunkSize();
    case ReadChunkData:
        return readChunkData();
    }
    return false;
}

// Reads what the socket holds of the current line into partialLine, at most
// room bytes of it. Each byte is read once: a line that comes in many pieces
// is not scanned again from its start.
HttpClientParser::LineRead HttpClientParser::readLine(int room)
{
    char piece[LinePiece];
    while (!partialLine.endsWith('\n')) {
        const qint64 wanted
            = qMin<qint64>(qMin<qint64>(socket->bytesAvailable(), room - partialLine.size()), LinePiece - 1);
        if (wanted <= 0)
            return partialLine.size() < room ? LinePartial : LineTooLong;
        const qint64 read = socket->readLine(piece, wanted + 1);
        if (read <= 0)
            return LinePartial;
        partialLine.append(piece, int(read));
    }
    return LineWhole;
}

// Takes the next line of the head, lines before the status line included;
// false while the line is incomplete, or when the head grows beyond its
// bounds and the stream is out of step.
bool HttpClientParser::takeHeadLine(QByteArray *line)
{
    const LineRead read = readLine(MaxHeadSize - headSize);
    if (read == LinePartial)
        return false;
    if (read == LineTooLong || headLines == MaxHeadLines) {
        qDebug() << rxId + 1 << "Head beyond" << MaxHeadSize << "bytes or" << MaxHeadLines << "lines";
        return fail();
    }
    ++headLines;
    headSize += partialLine.size();
    line->swap(partialLine);
    partialLine.clear();
    return true;
}

bool HttpClientParser::waitStatusLine()
{
    while (takeHeadLine(&header)) {
        const int http = header.indexOf("HTTP");
        if (http > 0) {
            qDebug() << "Header start mismatch:" << maskedHead(header);
            return fail();
        }
        const QByteArray status = http == 0 ? statusCodeOf(header) : QByteArray();
        if (!status.isEmpty())
            return startResponse(status);
        qDebug() << rxId << "Broken header!!!" << header.size() << socket->bytesAvailable() << socket->canReadLine()
                 << maskedHead(header);
        // Skipping a status line would pair every later response with the wrong request.
        if (http == 0)
            return fail();
    }
    return false;
}

// The status line in header begins the head of the answer to the oldest
// request not yet answered.
bool HttpClientParser::startResponse(const QByteArray &status)
{
    if (hasBareCr(header)) {
        qDebug() << rxId + 1 << "Bare CR in the status line:" << maskedHead(header);
        return fail();
    }
    if (status.size() != 3) {
        qDebug() << rxId + 1 << "Status code not of three digits:" << maskedHead(header);
        return fail();
    }
    if (rxId == txId) {
        qDebug() << "Response without a request:" << rxId << "(rxId) == (txId)" << txId;
        return fail();
    }
    qint64 code = 0;
    parseNumber(status, 10, 999, &code);
    statusCode = int(code);
    state = ReadHeader;
    return true;
}

bool HttpClientParser::readHeader()
{
    QByteArray line;
    while (takeHeadLine(&line)) {
        header += line;
        if (line == "\r\n")
            return endOfHead();
        if (hasBareCr(line)) {
            qDebug() << rxId + 1 << "Bare CR in a header line:" << maskedHead(line);
            return fail();
        }
        if (line.startsWith("Content-Length:") && !takeContentLength(line))
            return false;
        if (line.startsWith(TransferEncoding)) {
            transferEncoded = true;
            transferCodings += codingsOf(line);
        }
        if (line.startsWith("Set-Cookie: C0=")) {
            const QString captured = cookieOf(line);
            if (!captured.isEmpty())
                cookie = captured;
        }
        // Only the end of a line can hold the LF.
        if (line.endsWith("Content-Encoding: gzip\r\n"))
            gzipEncoded = true;
    }
    return false;
}

// The same length repeated is one length; two lengths leave the end of the
// body unknown.
bool HttpClientParser::takeContentLength(const QByteArray &line)
{
    const qint64 length = contentLengthOf(line);
    if (length < 0) {
        qDebug() << rxId << "Broken header!!!" << maskedHead(line);
        return fail();
    }
    if (contentLength >= 0 && length != contentLength) {
        qDebug() << rxId + 1 << "Content-Length values differ:" << contentLength << length;
        return fail();
    }
    if (length > maxBodySize)
        return bodyTooLarge(length);
    contentLength = int(length);
    return true;
}

// A length beside a transfer coding, or a body announced by a 204, leaves
// it open where the answer ends: the stream is given up rather than guessed at.
bool HttpClientParser::endOfHead()
{
    if (statusCode >= 100 && statusCode <= 199)
        return skipInterimHead();
    if (transferEncoded && contentLength >= 0) {
        qDebug() << rxId + 1 << "Content-Length together with Transfer-Encoding:\n" << maskedHead(header);
        return fail();
    }
    if (statusCode == 204 && (contentLength > 0 || transferEncoded)) {
        qDebug() << rxId + 1 << "Status 204 announcing a body:\n" << maskedHead(header);
        return fail();
    }
    if (contentLength == 0 || statusCode == 204) {
        qDebug() << rxId + 1 << "Empty response\n" << maskedHead(header);
        return deliver();
    }
    if (contentLength > 0) {
        // Pages are only taken as the body fills them: a false length costs address space.
        data.reserve(contentLength);
        state = ReadBody;
        return true;
    }
    if (transferCodings.endsWith("chunked")) {
        state = ReadChunkSize;
        return true;
    }
    qDebug() << rxId << "Header ended prematurely:\n" << maskedHead(header);
    return fail();
}

// An interim head (1xx) comes before the answer to the same request and is
// dropped; the bounds of the head hold for it and the heads after it together.
// After a 101 the stream would speak another protocol, which is never asked for.
bool HttpClientParser::skipInterimHead()
{
    if (statusCode == 101) {
        qDebug() << rxId + 1 << "Switching protocols, never asked for:\n" << maskedHead(header);
        return fail();
    }
    qDebug() << rxId + 1 << "Interim response skipped:" << statusCode;
    const int size = headSize;
    const int lines = headLines;
    clearMessage();
    headSize = size;
    headLines = lines;
    return true;
}

// Moves the buffered bytes of the body into data as they come, so that the
// body is not held in the socket's buffer and in data at once; true once
// data holds end bytes.
bool HttpClientParser::readBodyUpTo(int end)
{
    const int size = data.size();
    const int count = int(qMin<qint64>(socket->bytesAvailable(), end - size));
    if (count <= 0)
        return size == end;
    data.resize(size + count);
    const qint64 read = socket->read(data.data() + size, count);
    if (read != count) {
        qDebug() << "Did not get the wanted number of bytes!!!!!";
        qDebug() << read << "!=" << count;
        data.resize(size + int(qMax<qint64>(read, 0)));
    }
    return data.size() == end;
}

bool HttpClientParser::readBody()
{
    return readBodyUpTo(contentLength) && deliver();
}

bool HttpClientParser::readChunkSize()
{
    const LineRead read = readLine(MaxHeadSize);
    if (read == LinePartial)
        return false;
    if (read == LineTooLong) {
        qDebug() << rxId + 1 << "Chunk-size line beyond" << MaxHeadSize << "bytes";
        return fail();
    }
    const QByteArray line = partialLine.trimmed();
    partialLine.clear();
    qint64 size;
    // Hexadecimal digits only; the body must still fit a byte array.
    if (!parseNumber(line, 16, MaxByteArraySize - data.size(), &size)) {
        qDebug() << "Broken chunkHeader!!!:" << line;
        return fail();
    }
    if (size > maxBodySize - data.size())
        return bodyTooLarge(data.size() + size);
    contentLength = int(size);
    chunkEnd = data.size() + contentLength;
    state = ReadChunkData;
    return true;
}

bool HttpClientParser::readChunkData()
{
    // The CR LF that closes the chunk is skipped unread.
    if (!readBodyUpTo(chunkEnd) || socket->bytesAvailable() < 2)
        return false;
    socket->skip(2);
    if (contentLength == 0)
        return deliver();

    state = ReadChunkSize;
    const quint64 stream = generation;
    emit chunkedDataSizeChanged(data.size());
    return stream == generation;
}

// Hands out the response just completed; a head with "Connection: close"
// ends the stream after it.
bool HttpClientParser::deliver()
{
    const bool chunked = state == ReadChunkData;
    const bool close = header.contains("Connection: close");
    closing = closing || close;
    ++rxId;

    const QByteArray head = header;
    int error = statusCode;
    const QByteArray body = decodedBody(&error);
    // A receiver that resets the stream finds the next response read from its start.
    clearMessage();

    const quint64 stream = generation;
    emit responseReceived(rxId, head, body, error);
    if (stream != generation)
        return false;
    if (!close)
        return true;
    if (chunked) {
        qDebug() << rxId << body.size() << maskedHead(head);
    } else {
        qDebug() << "ReadingData: contains Connection: close";
        qDebug() << rxId;
        qDebug() << maskedHead(head);
        qDebug() << body.size();
    }
    return fail();
}

// The body with its codings undone; empty, and error set to a lost response,
// when they cannot be.
QByteArray HttpClientParser::decodedBody(int *error) const
{
    // No request offers a transfer coding: only chunked can be undone.
    if (transferCodings.size() > 1) {
        qDebug() << rxId << "Transfer coding not decodable, response lost:" << transferCodings.join(", ");
        *error = RequestResult::ErrorLostResponse;
        return QByteArray();
    }
    if (!gzipEncoded || data.isEmpty())
        return data;
    bool complete;
    const QByteArray body = gzipDecompress(data, &complete, maxBodySize);
    if (complete)
        return body;
    qDebug() << rxId << "Body not decodable, response lost:" << data.size() << "bytes";
    *error = RequestResult::ErrorLostResponse;
    return QByteArray();
}

// Skipping the body would mean reading it all: the stream is given up instead.
bool HttpClientParser::bodyTooLarge(qint64 size)
{
    qDebug() << rxId + 1 << "Body beyond the bound of" << maxBodySize << "bytes:" << size;
    return fail();
}

// The stream is out of step or going away: the response being read is
// dropped, and nothing more is parsed or written until the owner drops the
// stream and calls adjustTxRxIndexes(). Returns false, so that a step ends with it.
bool HttpClientParser::fail()
{
    clearMessage();
    closing = true;
    if (!resetting)
        emit readError();
    return false;
}

void HttpClientParser::clearMessage()
{
    state = WaitStatusLine;
    partialLine.clear();
    headSize = 0;
    headLines = 0;
    header.clear();
    data.clear();
    statusCode = 0;
    contentLength = -1;
    chunkEnd = 0;
    gzipEncoded = false;
    transferEncoded = false;
    transferCodings.clear();
}
