/*
 * Collects the parts of a binary menu file in memory and lays them out as bytes in data(). The add
 * and set methods just store what they are given, without checking it or the references between
 * parts, so a test can also describe a malformed file. Within a section, records keep the order in
 * which they were added. Since data() is const and starts afresh, it can be called again after
 * further changes.
 */
#include "MenuFileWriter.h"

#include <QDataStream>

using namespace MenuBinFormat;

namespace {

// The extra byte is the terminating zero that QByteArray keeps after its data. Streaming the array
// with << would put a 32-bit length in front instead.
void writeString(QDataStream &out, const QByteArray &text)
{
    out.writeRawData(text.constData(), text.size() + 1);
}

} // namespace

// Starts with three empty header strings, a trailer of one zero byte and -1 in each override slot,
// which stands for no override.
MenuFileWriter::MenuFileWriter()
    : m_header(3)
    , m_trailer(1, '\0')
    , m_countOverrides(CountFields, -1)
{
}

// Children are node indexes as returned by addNode(); they are not checked, so they may name nodes
// that are added later.
MenuFileWriter::Node MenuFileWriter::branch(quint32 nameId, const QVector<quint16> &children, quint16 fbIndex,
                                            quint8 kind)
{
    Node node;
    node.kind = kind;
    node.nameId = nameId;
    node.fbIndex = fbIndex;
    node.children = children;
    return node;
}

MenuFileWriter::Node MenuFileWriter::value(quint8 kind)
{
    Node node;
    node.kind = kind;
    return node;
}

void MenuFileWriter::setHeader(const QByteArray &first, const QByteArray &second, const QByteArray &third)
{
    m_header = {first, second, third};
}

// The block is preceded by its size in 16 bits, so it can hold at most 65535 bytes.
void MenuFileWriter::setHeaderBlock(const QByteArray &block)
{
    m_headerBlock = block;
}

void MenuFileWriter::addStringSet(quint8 id, quint32 word1, quint32 word2, const QVector<QByteArray> &strings)
{
    MenuBinStringSet set;
    set.id = id;
    set.word1 = word1;
    set.word2 = word2;
    set.strings = strings;
    m_stringSets.append(set);
}

void MenuFileWriter::addTableBEntry(const QVector<TableBItem> &items)
{
    m_tableB.append(items);
}

void MenuFileWriter::addTableCEntry(const TableCEntry &groups)
{
    m_tableC.append(groups);
}

void MenuFileWriter::addTableDEntry(quint32 first, quint32 second, quint16 third)
{
    m_tableD.append({first, second, third});
}

void MenuFileWriter::addTableEEntry(quint8 first, quint8 second, const QByteArray &text)
{
    m_tableE.append({first, second, text});
}

// The index counts from 0 in order of adding and equals the node's position in the file, which is
// what the children lists refer to.
int MenuFileWriter::addNode(const Node &node)
{
    m_nodes.append(node);
    return m_nodes.size() - 1;
}

// The index must exist. The reference may dangle after the next addNode(), which can move the
// vector's storage.
MenuFileWriter::Node &MenuFileWriter::node(int index)
{
    return m_nodes[index];
}

int MenuFileWriter::nodeCount() const
{
    return m_nodes.size();
}

void MenuFileWriter::addTableGEntry(quint32 first, quint16 second, quint16 third)
{
    m_tableG.append({first, second, third});
}

void MenuFileWriter::addTableHEntry(quint16 value)
{
    m_tableH.append(value);
}

void MenuFileWriter::addTableIEntry(quint32 value)
{
    m_tableI.append(value);
}

void MenuFileWriter::setTrailer(const QByteArray &trailer)
{
    m_trailer = trailer;
}

// Changes just the number written, not the records: with 3 nodes and an override of 5, the file
// claims 5 and still holds 3. Zero is a real override; a negative value restores the actual count.
void MenuFileWriter::overrideCount(Count field, int value)
{
    m_countOverrides[field] = value;
}

int MenuFileWriter::count(Count field, int actual) const
{
    const int value = m_countOverrides.at(field);
    return value < 0 ? actual : value;
}

QByteArray MenuFileWriter::data() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);

    for (const QByteArray &text : m_header)
        writeString(out, text);
    out << quint16(m_headerBlock.size()) << quint16(0);
    out.writeRawData(m_headerBlock.constData(), m_headerBlock.size());

    // The file gives one total for all sets: sets of 2 and 3 strings are written as 5.
    int strings = 0;
    for (const MenuBinStringSet &set : m_stringSets)
        strings += set.strings.size();
    // These counts and fixed zeros take 33 bytes. The casts set the field widths, so a larger
    // number loses its high bits: 256 string sets would be written as 0.
    out << quint8(count(StringSetCount, m_stringSets.size())) << quint16(0) << quint16(count(StringCount, strings))
        << quint32(0) << quint16(count(TableBCount, m_tableB.size())) << quint32(0)
        << quint16(count(TableCCount, m_tableC.size())) << quint16(count(TableDCount, m_tableD.size()))
        << quint16(count(TableECount, m_tableE.size())) << quint16(0) << quint16(0)
        << quint16(count(NodeCount, m_nodes.size())) << quint16(count(TableGCount, m_tableG.size()))
        << quint16(count(TableHCount, m_tableH.size())) << quint16(count(TableICount, m_tableI.size()));

    for (const MenuBinStringSet &set : m_stringSets)
        out << set.id << set.word1 << set.word2;
    // The strings follow after the records of all sets, in set order. No count per set is derived
    // here; word1 and word2 go out as the caller gave them.
    for (const MenuBinStringSet &set : m_stringSets) {
        for (const QByteArray &text : set.strings)
            writeString(out, text);
    }
    for (const QVector<TableBItem> &items : m_tableB) {
        // This count per entry comes from the items and has no override, unlike the table's own
        // count.
        out << quint8(items.size());
        for (const TableBItem &item : items)
            out << std::get<0>(item) << std::get<1>(item) << std::get<2>(item);
    }
    for (const TableCEntry &groups : m_tableC) {
        for (const TableCGroup &group : groups)
            out << std::get<0>(group) << std::get<1>(group) << std::get<2>(group);
    }
    for (const TableDEntry &entry : m_tableD)
        out << std::get<0>(entry) << std::get<1>(entry) << std::get<2>(entry);
    for (const TableEEntry &entry : m_tableE) {
        out << std::get<0>(entry) << std::get<1>(entry);
        writeString(out, std::get<2>(entry));
    }
    for (const Node &node : m_nodes) {
        // The childCount field matters just for a node without children: set to 3, it makes the
        // record claim three indexes while none follow.
        const int childCount = node.children.isEmpty() ? node.childCount : node.children.size();
        out << node.kind << node.nameId << node.fbIndex << node.aux1 << node.helpId << node.aux2 << node.aux3
            << quint8(childCount);
        for (const quint16 child : node.children)
            out << child;
    }
    for (const TableGEntry &entry : m_tableG)
        out << std::get<0>(entry) << std::get<1>(entry) << std::get<2>(entry);
    for (const quint16 value : m_tableH)
        out << value;
    for (const quint32 value : m_tableI)
        out << value;
    out.writeRawData(m_trailer.constData(), m_trailer.size());
    return bytes;
}
