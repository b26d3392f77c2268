#include "Simulator/MenuParser/MenuXmlWriter.h"

#include "Simulator/MenuParser/MenuWalker.h"

#include <cstring>

namespace {

const int PieceSize = 64 * 1024;
const int RootIndentation = 4;

const char closingLine[] = "</item>\n";
const int closingLineSize = sizeof(closingLine) - 1;
const char documentHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<device name=\"ZIV\">\n"
                            "  <menu>\n";
const char documentTail[] = "  </menu>\n"
                            "</device>\n";

} // namespace

// Reader and sink are held by reference, so both must outlive the writer.
MenuXmlWriter::MenuXmlWriter(const MenuReader &reader, const MenuReader::XmlSink &sink)
    : m_reader(reader)
    , m_sink(sink)
    , m_lines(reader)
    , m_buffer(PieceSize, Qt::Uninitialized)
{
}

MenuReader::XmlResult MenuXmlWriter::writeDocument()
{
    MenuWalker walker(m_reader, 0);
    const MenuReader::XmlResult measured = measure(walker, RootIndentation);
    if (measured != MenuReader::XmlWritten)
        return measured;
    // The head waits for the measuring, so a refused menu leaves the sink untouched. The limit
    // covers the item lines only, not head and tail.
    append(documentHead, sizeof(documentHead) - 1);
    writeItems(walker, RootIndentation);
    append(documentTail, sizeof(documentTail) - 1);
    return finish();
}

MenuReader::XmlResult MenuXmlWriter::writeItem(quint16 index, int indentation)
{
    MenuWalker walker(m_reader, index);
    const MenuReader::XmlResult measured = measure(walker, indentation);
    if (measured != MenuReader::XmlWritten)
        return measured;
    writeItems(walker, indentation);
    return finish();
}

// Lines are measured as they are built, so the second walk only copies them.
MenuReader::XmlResult MenuXmlWriter::measure(MenuWalker &walker, int indentation)
{
    const qint64 limit = m_reader.xmlSizeLimit();
    qint64 size = 0;
    const MenuWalker::Result walked
        = walker.walk(indentation, m_reader.cycleStepLimit(), [&](quint16 node, int depth, bool opening) {
              size += depth + (opening ? m_lines.length(node, depth) : closingLineSize);
              return size <= limit;
          });
    switch (walked) {
    case MenuWalker::Stopped:
        return MenuReader::XmlTooLarge;
    case MenuWalker::OutOfSteps:
        return MenuReader::XmlTooTangled;
    case MenuWalker::Finished:
        break;
    }
    return MenuReader::XmlWritten;
}

// The walk takes the steps of the first one, so it stays within the limit.
void MenuXmlWriter::writeItems(MenuWalker &walker, int indentation)
{
    walker.walk(indentation, m_reader.cycleStepLimit(), [&](quint16 node, int depth, bool opening) {
        appendBlanks(depth);
        if (opening) {
            const int length = m_lines.length(node, depth);
            append(m_lines.text(node, depth), length);
        } else {
            append(closingLine, closingLineSize);
        }
        return m_sinkOk;
    });
}

void MenuXmlWriter::append(const char *data, int size)
{
    if (m_used + size > PieceSize)
        flush();
    // Text larger than the whole buffer goes out directly. The flush above has already emptied the
    // buffer, so the order holds.
    if (size > PieceSize) {
        m_sinkOk = m_sinkOk && m_sink(data, size);
        return;
    }
    std::memcpy(m_buffer.data() + m_used, data, size_t(size));
    m_used += size;
}

void MenuXmlWriter::appendBlanks(int count)
{
    while (count > 0) {
        // Blanks may be split between pieces, unlike text: with 2 bytes free and 5 blanks due, 2
        // go in, the buffer is flushed and 3 follow.
        if (m_used == PieceSize)
            flush();
        const int blanks = qMin(count, PieceSize - m_used);
        std::memset(m_buffer.data() + m_used, ' ', size_t(blanks));
        m_used += blanks;
        count -= blanks;
    }
}

MenuReader::XmlResult MenuXmlWriter::finish()
{
    // Flushed before m_sinkOk is read, since this last call can still be refused.
    flush();
    return m_sinkOk ? MenuReader::XmlWritten : MenuReader::XmlSinkFailed;
}

// After a refusal nothing more goes to the sink.
void MenuXmlWriter::flush()
{
    if (m_used > 0)
        m_sinkOk = m_sinkOk && m_sink(m_buffer.constData(), m_used);
    // Reset even after a refusal: appends still follow, such as the document tail, and need the
    // room.
    m_used = 0;
}
