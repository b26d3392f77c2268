// Writes the seed inputs of fuzz_HttpClientParser into the directory given,
// from readable responses (see that target for the three leading bytes), and
// those of each other target into a directory below it named after the target.

#include "DataAccess/Gzip.h"
#include "HttpResponses.h"
#include "MenuFileWriter.h"
#include "Simulator/DeviceGen/LanguageBinaryWriter.h"
#include "Simulator/DeviceSim/HttpRequestReader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QtEndian>

#include <cstdio>

namespace {

// Requests per connection, flags, piece size and drop position, as the target reads them.
QByteArray control(int requests, int flags, int pieceSize, char drop)
{
    // The count goes in the low three bits as requests - 1 and the flags start at 8, so requests
    // must stay within 1 to 8 or it runs into them: control(3, 8, 0, '~') gives 2 | 8 = 10 as the
    // first byte.
    QByteArray bytes;
    bytes += char((requests - 1) | flags);
    // Real piece sizes give even bytes, 3 giving 4 and 7 giving 12, so the odd byte 1 is free to
    // stand for size 0. The largest size that fits is 128, as 254.
    bytes += char(pieceSize == 0 ? 1 : (pieceSize - 1) * 2);
    bytes += drop;
    return bytes;
}

using Seeds = QList<QPair<QString, QByteArray>>;

Seeds httpSeeds()
{
    // Single bits above the three that hold the request count, so they can be combined with each
    // other and with any count.
    const int ResetOnError = 8;
    const int Refill = 16;
    const int ResetOnResponse = 32;
    const QByteArray page("<param id=\"H:1234\" value=\"50.0\"/>\n");
    // Forty equal lines compress to far less than their plain length, so the body length sent and
    // the length after unpacking differ widely.
    const QByteArray compressed = gzipCompress(page.repeated(40));
    const QByteArray gzipLine("Content-Encoding: gzip\r\n");
    // The request count follows the final responses: the interim seed asks for 3 though it sends
    // four heads, since a 100 answers no request. In gzip-chunked the compressed stream is split
    // after 20 bytes, so it must be unpacked across chunks. The length-and-chunked body reads
    // differently by its length of 3 than by its chunks, which hold "ab"; the response after it
    // shows where the reader went on.
    return {
        {"two-responses",
         control(2, 0, 0, '~') + responseWithLength("hello")
             + responseWithLength("", "Set-Cookie: C0=abc; Path=/\r\n")},
        {"chunked-then-close",
         control(3, ResetOnError, 0, '~') + chunkedResponse({"12345", "678"})
             + responseWithLength("ab", "Connection: close\r\n") + responseWithLength("x")},
        {"gzip", control(1, 0, 0, '~') + responseWithLength(compressed, gzipLine)},
        {"gzip-chunked",
         control(2, Refill, 7, '~') + chunkedResponse({compressed.left(20), compressed.mid(20)}, gzipLine)
             + responseWithLength("tail")},
        {"pieces-and-drop",
         control(4, Refill | ResetOnError, 3, '?') + responseWithLength("one") + chunkedResponse({"two"})
             + responseWithLength("three") + responseWithLength("four")},
        {"drop-in-response",
         control(3, ResetOnResponse, 0, '~') + responseWithLength("one") + responseWithLength("two")
             + responseWithLength("three")},
        {"broken-status-line", control(2, ResetOnError, 0, '~') + "HTTP/1.1 200\r\n\r\n" + responseWithLength("after")},
        {"long-head-line",
         control(2, 0, 0, '~') + responseWithLength("x", "X: " + QByteArray(60000, 'a') + "\r\n")
             + responseWithLength("after")},
        {"gzip-beyond-the-body-bound",
         control(2, 0, 0, '~') + responseWithLength(gzipCompress(QByteArray(1 << 20, 'z')), gzipLine)
             + responseWithLength("after")},
        {"chunks-to-the-body-bound",
         control(1, 0, 0, '~') + chunkedResponse({QByteArray(65536, 'c'), QByteArray(65536, 'd')})},
        {"interim-heads-204-and-codings",
         control(3, 0, 0, '~') + "HTTP/1.1 100 Continue\r\n\r\n" + responseWithLength("one")
             + "HTTP/1.1 204 No Content\r\n\r\n" + chunkedResponse({"two"}, "Transfer-Encoding: gzip\r\n")},
        {"length-and-chunked",
         control(2, ResetOnError, 0, '~') + "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
             + "2\r\nab\r\n0\r\n\r\n" + responseWithLength("after")},
    };
}

// An entity of a few thousand characters referenced so often that the
// expansion passes the readers' bound, the references between before and after.
QByteArray entityExpansion(const QByteArray &root, const QByteArray &before, const QByteArray &after)
{
    // 300 references to 4000 characters expand to 1,200,000, while the document itself stays at
    // about 5000 bytes, well under the targets' input limit. The texts before and after decide
    // whether the expansion lands in an attribute value or in element text; the name after DOCTYPE
    // has to be that of the root element.
    return "<!DOCTYPE " + root + " [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><" + root + ">" + before
        + QByteArray("&e;").repeated(300) + after + "</" + root + ">";
}

// Menu XML as readTree writes it.
Seeds menuXmlSeeds()
{
    const QByteArray declaration("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    const QByteArray menu = declaration
        + "<device name=\"relay\">\n  <menu>\n"
          "    <item name=\"H:1000\" mnode=\"0\" >\n"
          "        <item name=\"HFB:1111:CMMXU1:CMMXU1\" url=\"content_measurements.html?pmenu=3\""
          " help=\"H:6111\" mnode=\"3\" >\n        </item>\n"
          "        <item name=\"H:1200\" url=\"content_parameter.html?pmenu=7\" mnode=\"7\" >\n"
          "            <item name=\"HFB:1221:PHLPTOC1:PHLPTOC1\" url=\"content_device.html?x=1\""
          " icon=\"prot.png\" cardtype=\"A2\" mnode=\"9\" >\n            </item>\n"
          "        </item>\n    </item>\n  </menu>\n</device>\n";
    // 1000 items inside two enclosing elements make 1002 levels, just within the 1008 that
    // fuzz_MenuSaxHandler allows, so this document is read and not refused. More levels here would
    // need that bound checked.
    QByteArray deep = declaration + "<device><menu>";
    for (int level = 0; level < 1000; ++level)
        deep += "<item name=\"H:" + QByteArray::number(level) + "\">";
    deep += QByteArray("</item>").repeated(1000) + "</menu></device>";
    // In items-after-the-root, H:1 has already ended when H:2 starts; H:2 is still expected below
    // it at depth 1, and H:3 at depth 2. The mnode values "x" and " 12 " try the number
    // conversion, which the target expects to give 0 and 12. The tab written as a character
    // reference and the plain line end try the white space on which the two readers disagree.
    return {
        {"menu", menu},
        {"items-after-the-root", "<menu><item name=\"H:1\"/><item name=\"H:2\"><item name=\"H:3\"/></item></menu>"},
        {"other-elements",
         "<menu><item name=\"a\"><group><item name=\"b\" mnode=\"x\">text</item></group>"
         "<!-- note --><item name=\"c\" mnode=\" 12 \"/></item></menu>"},
        {"entities-and-spaces",
         "<!DOCTYPE menu [<!ENTITY p \"content_parameter\">]><menu><item name=\"a&#9;b\n c\""
         " url=\"&p;.html?pmenu=1\" help=\"&lt;H:1&gt;\"/></menu>"},
        {"cut-off", menu.left(menu.size() / 2)},
        {"deep", deep},
        {"entity-expansion", entityExpansion("menu", "<item name=\"", "\"/>")},
    };
}

// Byte 0 chooses the mode and the piece size, as fuzz_HttpRequestReader reads it.
QByteArray readerControl(bool recording, int pieceSize)
{
    // Bit 0 is the mode and the seven bits above hold pieceSize - 1, so sizes run from 1 to 128:
    // (true, 7) gives 6 * 2 + 1 = 13. Size 1 without recording gives a zero byte, which the count
    // and fill constructor keeps and a C string would lose.
    return QByteArray(1, char((pieceSize - 1) << 1 | (recording ? 1 : 0)));
}

Seeds requestSeeds()
{
    const QByteArray get("GET /cgi/menu HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n\r\n");
    // The five body bytes include a line end, so only a reader that counts them finds the start of
    // the next request.
    const QByteArray post("POST /cgi/otp?cmd=get HTTP/1.1\r\nContent-Length: 5\r\n\r\nab\r\nc");
    // A request line of the longest length the reader takes, and a head beyond its bound.
    const QByteArray longTarget = "/" + QByteArray(HttpRequestReader::MaxLineLength - 15, 'a');
    const QByteArray filler = "X-Filler: " + QByteArray(4000, 'x') + "\r\n";
    // The division rounds down, so one more filler makes the filler lines alone longer than
    // MaxHeadLength, whatever its value. The blank line that ends the head is left to the seed.
    const QByteArray longHead
        = "GET /cgi/menu HTTP/1.1\r\n" + filler.repeated(HttpRequestReader::MaxHeadLength / filler.size() + 1);
    // Several seeds end in the plain GET, to show whether the reader finds the next request after
    // an unusual one or stops. The longest request line comes to MaxLineLength - 1 characters
    // before its line end: 4 for the method and space, 1 for the slash, MaxLineLength - 15 letters
    // and 9 for the version.
    return {
        {"get", readerControl(false, 1) + get},
        {"pipelined-posts", readerControl(true, 7) + post + post + get},
        {"versions-and-close",
         readerControl(false, 128) + "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
             + "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n"},
        {"empty-lines-and-bare-line-feeds", readerControl(false, 3) + "\r\n\n\r\nGET /x HTTP/1.1\nA: b\n\n" + get},
        {"conflicting-lengths",
         readerControl(true, 5) + "POST / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 3\r\n\r\nabc" + get},
        {"length-list", readerControl(true, 2) + "POST / HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\nabc" + get},
        {"chunked-body",
         readerControl(false, 4) + "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
        {"raw-target", readerControl(true, 9) + "GET /cgi/otp?username=an user&x=\xe9 HTTP/1.1\r\n\r\n" + get},
        {"longest-request-line", readerControl(false, 100) + "GET " + longTarget + " HTTP/1.1\r\n\r\n" + get},
        {"head-over-the-bound", readerControl(false, 128) + longHead + "\r\n" + get},
    };
}

// Returned by value, so each caller can add texts or an info text to its own writer without
// changing the other seeds.
LanguageBinaryWriter smallBinary()
{
    LanguageBinaryWriter writer;
    writer.addText(1, QStringLiteral("Settings"));
    // Five characters but seven bytes in UTF-8, so a mix-up of the two lengths shows.
    writer.addText(2, QStringLiteral("Größe"));
    // An id with the top bit set: compared as a signed number it would sort before 1 instead of
    // last.
    writer.addText(0x80000000, QStringLiteral("Main menu"));
    return writer;
}

// The writer announces extension entries only past 65535 of them: here two
// of five move from the plain count to the info text all the same.
QByteArray extendedBinary()
{
    LanguageBinaryWriter writer = smallBinary();
    writer.addText(3, QStringLiteral("Events"));
    writer.addText(4, QStringLiteral("Alarms"));
    // The 2 here has to match the 2 taken off the plain count below, so that both counts together
    // still give all five entries.
    const QByteArray info("ExtTransTableCnt=2\nextended");
    writer.setInfo(info);
    QByteArray bytes = writer.toBytes();
    // Relies on the plain count starting 3 bytes after the info text in what toBytes() writes; a
    // change to that layout has to be followed here, or other bytes are overwritten.
    const int countAt = bytes.indexOf(info) + info.size() + 3;
    // The cast makes this write exactly two bytes, here the value 3.
    qToBigEndian(quint16(writer.count() - 2), bytes.data() + countAt);
    return bytes;
}

Seeds languageBinarySeeds()
{
    // Two entries without any text, and both header texts empty too.
    LanguageBinaryWriter empty;
    empty.setHeaderTexts(QByteArray(), QByteArray());
    empty.addText(7, QString());
    empty.addText(8, QString());
    // Ids 1, 10 and 11 all carry the same text.
    LanguageBinaryWriter shared = smallBinary();
    shared.setInfo("Version=3\nBuild=17");
    shared.addText(10, QStringLiteral("Settings"));
    shared.addText(11, QStringLiteral("Settings"));
    const QByteArray small = smallBinary().toBytes();
    // The last seed is the device's plain answer for a file it does not have, which arrives in
    // place of a binary.
    return {
        {"small", small},
        {"empty-texts", empty.toBytes()},
        {"shared-strings", shared.toBytes()},
        {"extension-count", extendedBinary()},
        {"cut-in-index", small.left(small.size() - 30)},
        {"missing-document", "Cannot open document for: /lang/xx-XX.bin"},
    };
}

// Byte 0 chooses the reader, as the target reads it.
Seeds translationXmlSeeds()
{
    // The digit in front is the control byte: '0' is 48, and 48 modulo 3 is 0; '1' and '2' give 1
    // and 2 in the same way.
    const QByteArray list("0<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list>"
                          "<lang><name>English</name><value>en-US-IEC</value></lang>"
                          "<lang><name>Deutsch</name><value>de-DE-IEC</value></lang></list>");
    // Apply comes twice, and the target expects the later text to win; Close has an empty
    // translation.
    const QByteArray client("1<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<translation>"
                            "<Item id=\"Apply\" tr=\"Anwenden\"/><Item id=\"Close\" tr=\"\"/>"
                            "<Item id=\"Apply\" tr=\"&#220;bernehmen\"/></translation>");
    // The second ANSI name is escaped twice: reading the XML removes one level and leaves the
    // other for unescape(). That block has no IEC name, and its CUSTOM name is expected to win
    // under every convention.
    const QByteArray fbNames("2<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fbnames>\n"
                             "<item id=\"PHLPTOC1\" IEC=\"PHLPTOC1\" ANSI=\"51P-1\"/>\n"
                             "<item id=\"DPHLPDOC2\" ANSI=\"&amp;lt;67&amp;gt;\" CUSTOM=\"Mine\"/>\n"
                             "</fbnames>");
    // Entity i holds a whole element whose attribute uses entity a in turn, so item x exists only
    // after expansion and should read "Anw", while y should read "Anwenden".
    const QByteArray entities("1<!DOCTYPE t [<!ENTITY a \"Anw\"><!ENTITY i \"<Item id='x' tr='&a;'/>\">]>"
                              "<t>&i;<Item id=\"y\" tr=\"&a;enden\"/></t>");
    // The uneven list has two names but a single, empty value, so names and ids cannot be paired
    // one to one.
    return {
        {"language-list", list},
        {"language-list-uneven", "0<l><name>One</name><name>Two</name><value></value></l>"},
        {"client-translation", client},
        {"client-entities", entities},
        {"fbnames", fbNames},
        {"fbnames-unclosed", "2<f><item id=\"A1\" ANSI=\"B\"/><item id=\"A2\""},
        {"fbnames-entity-expansion", "2" + entityExpansion("f", "<item id=\"A1\" ANSI=\"", "\"/>")},
        {"language-list-entity-expansion", "0" + entityExpansion("l", "<name>", "</name><value>v</value>")},
    };
}

MenuFileWriter exampleMenu()
{
    // Child numbers are positions in the order of the addNode calls, counted from 0, so a node put
    // in between shifts all later ones. Node 5 is a child of both 4 and 6.
    MenuFileWriter writer;
    writer.addStringSet(0, 0, 0, {"", "PHLPTOC1", "Slot A2 (%CARDTYPE%)", "DPHLPDOC1"});
    writer.addNode(MenuFileWriter::branch(100, {1, 4, 6}));
    writer.addNode(MenuFileWriter::branch(101, {2}));
    writer.addNode(MenuFileWriter::branch(102, {3}, 1));
    writer.addNode(MenuFileWriter::value(3));
    writer.addNode(MenuFileWriter::branch(104, {5}, 2, MenuBinFormat::MeasurementKind));
    writer.addNode(MenuFileWriter::value(4));
    writer.addNode(MenuFileWriter::branch(106, {5}, 3));
    return writer;
}

// Folders that lead back to the root and to one another, with one page.
MenuFileWriter cyclicMenu()
{
    // Nodes 1 and 2 lead to each other and both back to 0, so a walk that does not notice repeated
    // nodes never ends. The page, node 5, is reached only through 3 and 4.
    MenuFileWriter writer;
    writer.addNode(MenuFileWriter::branch(10, {1, 2}));
    writer.addNode(MenuFileWriter::branch(11, {2, 3, 0}));
    writer.addNode(MenuFileWriter::branch(12, {1, 0}));
    writer.addNode(MenuFileWriter::branch(13, {4, 1}));
    writer.addNode(MenuFileWriter::branch(14, {5}));
    writer.addNode(MenuFileWriter::value());
    return writer;
}

// The last byte chooses the filter and the item, as fuzz_MenuReader reads it.
Seeds menuSeeds()
{
    // Each of the first eight folders names the next one twice, which doubles the paths at every
    // level: 2 to the 8th, or 256, lead to node 8, though the file has just ten nodes.
    MenuFileWriter shared;
    for (int i = 0; i < 8; ++i)
        shared.addNode(MenuFileWriter::branch(quint32(i), {quint16(i + 1), quint16(i + 1)}));
    shared.addNode(MenuFileWriter::branch(8, {9}));
    shared.addNode(MenuFileWriter::value());
    const QByteArray example = exampleMenu().data();
    // The control byte is added after the cut, so it stays the last byte of the shortened file. It
    // has to be a character: a zero added as a string would add nothing.
    return {
        {"example", example + '\x02'},
        {"example-unfiltered", example + '\x03'},
        {"cyclic", cyclicMenu().data() + '\x04'},
        {"shared-subtree", shared.data() + '\x01'},
        {"cut-in-nodes", example.left(example.size() - 23) + '\x00'},
    };
}

bool writeSeeds(const QDir &dir, const Seeds &seeds)
{
    // Creates the directory itself along with missing parents, and also succeeds when it is there
    // already.
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    for (const auto &seed : seeds) {
        QFile file(dir.filePath(seed.first));
        // Opening for writing empties an existing file, so a second run replaces the seeds. A
        // short write counts as a failure like a file that does not open.
        if (!file.open(QIODevice::WriteOnly) || file.write(seed.second) != seed.second.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // The first failure stops the rest, and files written until then stay. The language binaries
    // go to two targets, so a change to those seeds affects both.
    const bool written = writeSeeds(dir, httpSeeds())
        && writeSeeds(dir.filePath(QStringLiteral("fuzz_LanguageBinary")), languageBinarySeeds())
        && writeSeeds(dir.filePath(QStringLiteral("fuzz_LanguageBinaryReader")), languageBinarySeeds())
        && writeSeeds(dir.filePath(QStringLiteral("fuzz_HttpRequestReader")), requestSeeds())
        && writeSeeds(dir.filePath(QStringLiteral("fuzz_TranslationXml")), translationXmlSeeds())
        && writeSeeds(dir.filePath(QStringLiteral("fuzz_MenuSaxHandler")), menuXmlSeeds())
        && writeSeeds(dir.filePath(QStringLiteral("fuzz_MenuReader")), menuSeeds());
    // 1 means a seed could not be written, as against 2 for wrong arguments.
    return written ? 0 : 1;
}
