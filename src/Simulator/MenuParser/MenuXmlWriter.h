#ifndef MENUXMLWRITER_H
#define MENUXMLWRITER_H

#include "Simulator/MenuParser/MenuItemLines.h"
#include "Simulator/MenuParser/MenuReader.h"

#include <QByteArray>

class MenuWalker;

// Writes a reader's menu XML to a sink in pieces of a fixed size. A first
// walk measures the items against the reader's limits, so that nothing goes
// out when they are exceeded; the second writes them.
class MenuXmlWriter
{
public:
    MenuXmlWriter(const MenuReader &reader, const MenuReader::XmlSink &sink);

    MenuReader::XmlResult writeDocument();
    MenuReader::XmlResult writeItem(quint16 index, int indentation);

private:
    MenuReader::XmlResult measure(MenuWalker &walker, int indentation);
    void writeItems(MenuWalker &walker, int indentation);
    void append(const char *data, int size);
    void appendBlanks(int count);
    MenuReader::XmlResult finish();
    void flush();

    const MenuReader &m_reader;
    const MenuReader::XmlSink &m_sink;
    MenuItemLines m_lines;
    QByteArray m_buffer;
    int m_used = 0;
    bool m_sinkOk = true;
};

#endif // MENUXMLWRITER_H
