/*
 * Reads a binary menu into tables and serves them to MenuXmlWriter. Parsing is a chain of table
 * readers on one shared MenuBinStream: each takes as many entries as the counts at the front
 * announce, stops at the first that does not fit and keeps those before it. Visibility is then
 * spread from node 0 through the child lists, once after the nodes are read and again whenever the
 * name filter is set. One object serves one file, since the tables are filled by appending.
 */
#include "Simulator/MenuParser/MenuReader.h"

#include "Simulator/MenuParser/MenuBinStream.h"
#include "Simulator/MenuParser/MenuXmlWriter.h"

#include <QDebug>
#include <QRegularExpression>

#include <utility>

using namespace MenuBinFormat;

namespace {

// The sink keeps the pointer, so the array must outlive it; toXml and itemXml use it only within
// their own call. It accepts every piece, so this sink reports no failure.
MenuReader::XmlSink appender(QByteArray *xml)
{
    return [xml](const char *data, int size) {
        xml->append(data, size);
        return true;
    };
}

} // namespace

struct MenuReader::Counts
{
    int sets = 0;
    // The total over all sets, which readStringSets divides evenly among them.
    int strings = 0;
    int tableB = 0;
    int tableC = 0;
    int tableD = 0;
    int tableE = 0;
    int nodes = 0;
    int tableG = 0;
    int tableH = 0;
    int tableI = 0;
};

MenuReader::MenuReader() = default;

// Returns true only when every table was read. Otherwise what was read stays in the tables and
// m_damage holds the reason.
bool MenuReader::parseData(const QByteArray &data)
{
    MenuBinStream in(data);
    const QString header1 = QString::fromLatin1(in.readString());
    const QString header2 = QString::fromLatin1(in.readString());
    const QString header3 = QString::fromLatin1(in.readString());
    const quint16 blockLength = in.readUInt16();
    bool complete = false;
    // -1 means that no kind was refused; 0 could not stand for that, being a valid kind.
    int refusedKind = -1;
    // The strings before are not bounds-checked, so the block length is the first field whose
    // failure can show here.
    if (in.ok()) {
        qDebug() << header1 << header2 << header3;
        // A block length of 10 moves the stream by 12 bytes. A block that reaches past the end
        // fails as one field.
        in.skip(qint64(blockLength) + 2);
        complete = readTables(in, &refusedKind);
    }
    m_damage.clear();
    // A failed stream does not move any more, so its position is still the start of the field that
    // did not fit.
    if (!in.ok()) {
        qDebug() << "Unexpected end of file" << data.size();
        m_damage = QStringLiteral("it ends at byte %1, inside a field that starts at byte %2")
                       .arg(data.size())
                       .arg(in.position());
    } else if (refusedKind >= 0) {
        // The kind is judged after the 22 bytes of a node's fixed fields, so the position lies
        // behind them: a bad node that starts at byte 100 is reported as standing before byte 122.
        qDebug() << "BROKEN read!!!" << refusedKind;
        m_damage
            = QStringLiteral("a node of unknown kind %1 stands before byte %2").arg(refusedKind).arg(in.position());
    }
    return complete;
}

// The texts of a failure are logged by parseData, whose records they are.
bool MenuReader::readTables(MenuBinStream &in, int *refusedKind)
{
    Counts counts;
    // The chain follows the file order. Each reader starts where the one before it stopped, so
    // none can be moved or left out.
    if (!in.ok() || !readCounts(in, &counts) || !readStringSets(in, counts) || !readTableB(in, counts.tableB)
        || !readTablesCDE(in, counts) || !readNodes(in, counts.nodes, refusedKind))
        return false;
    // Done before the last tables, so that a file cut off in those still has its nodes marked.
    updateVisibility(0);
    return readTablesGHI(in, counts);
}

bool MenuReader::readCounts(MenuBinStream &in, Counts *counts)
{
    // The skips step over bytes that are not used and keep the counts aligned; the whole group
    // takes 33 bytes.
    counts->sets = in.readUInt8();
    in.skip(2);
    counts->strings = in.readUInt16();
    in.skip(4);
    counts->tableB = in.readUInt16();
    in.skip(4);
    counts->tableC = in.readUInt16();
    counts->tableD = in.readUInt16();
    counts->tableE = in.readUInt16();
    in.skip(2);
    in.skip(2);
    counts->nodes = in.readUInt16();
    counts->tableG = in.readUInt16();
    counts->tableH = in.readUInt16();
    counts->tableI = in.readUInt16();
    // One test is enough for all the fields, because a stream that has failed once stays failed.
    return in.ok();
}

bool MenuReader::readStringSets(MenuBinStream &in, const Counts &counts)
{
    // The file holds the heads of all sets first and their strings after them, hence two loops.
    // Only sets added by this call get strings: 200 strings in 2 sets give 100 to each.
    const int first = m_stringSets.size();
    for (int i = 0; i < counts.sets; ++i) {
        MenuBinStringSet set;
        set.id = in.readUInt8();
        set.word1 = in.readUInt32();
        set.word2 = in.readUInt32();
        if (!in.ok())
            return false;
        m_stringSets.append(set);
    }
    // Without sets there is nothing to divide the strings among: none is read.
    const int perSet = counts.sets > 0 ? counts.strings / counts.sets : 0;
    for (int i = first; i < m_stringSets.size(); ++i) {
        QVector<QByteArray> &strings = m_stringSets[i].strings;
        strings.reserve(perSet);
        for (int j = 0; j < perSet; ++j)
            strings.append(in.readString());
    }
    // Strings do not fail the stream, so a cut among them can show only at a later numeric field.
    return true;
}

bool MenuReader::readTableB(MenuBinStream &in, int count)
{
    const qint64 start = in.position();
    for (int i = 0; i < count; ++i) {
        // An entry is keyed by its byte offset from the start of the table, not by its number. A
        // first entry with 2 items takes 1 + 2 * 5 = 11 bytes, so the second has key 11.
        const int key = int(in.position() - start);
        const quint8 itemCount = in.readUInt8();
        QVector<TableBItem> items;
        items.reserve(itemCount);
        for (int j = 0; j < itemCount && in.ok(); ++j)
            items.append(TableBItem{in.readUInt16(), in.readUInt16(), in.readUInt8()});
        if (!in.ok())
            return false;
        m_tableB.insert(key, items);
    }
    return true;
}

bool MenuReader::readTablesCDE(MenuBinStream &in, const Counts &counts)
{
    for (int i = 0; i < counts.tableC; ++i) {
        TableCEntry entry;
        // Braces keep the fields in file order.
        for (auto &group : entry)
            group = TableCGroup{in.readUInt8(), in.readUInt8(), in.readUInt32()};
        if (!in.ok())
            return false;
        m_tableC.append(entry);
    }
    for (int i = 0; i < counts.tableD; ++i) {
        const TableDEntry entry{in.readUInt32(), in.readUInt32(), in.readUInt16()};
        if (!in.ok())
            return false;
        m_tableD.append(entry);
    }
    for (int i = 0; i < counts.tableE; ++i) {
        const TableEEntry entry{in.readUInt8(), in.readUInt8(), in.readString()};
        if (!in.ok())
            return false;
        m_tableE.append(entry);
    }
    return true;
}

bool MenuReader::readNodes(MenuBinStream &in, int count, int *refusedKind)
{
    m_nodeTable.reserve(m_nodeTable.size() + count);
    for (int i = 0; i < count; ++i) {
        MenuBinNode node;
        node.kind = in.readUInt8();
        node.nameId = in.readUInt32();
        node.fbIndex = in.readUInt16();
        node.aux1 = in.readUInt32();
        node.helpId = in.readUInt32();
        node.aux2 = in.readUInt32();
        node.aux3 = in.readUInt16();
        node.childCount = in.readUInt8();
        node.index = quint16(i);
        // This must come before the kind is judged: a failed read yields zero, and kind 0 would
        // pass as a folder.
        if (!in.ok())
            return false;
        // The kind 0x1D is refused for its low bits, 13. Low bits of 15 pass only in the byte
        // 0xFF, so 0x2F is refused as well.
        if (!isKnownKind(node.kind)) {
            *refusedKind = node.kind;
            return false;
        }
        // Other kinds may have a child count too, but no child numbers follow it; reading some
        // would put the stream out of step. The numbers are stored unchecked, as they may name
        // nodes further on, so whoever follows them must test the range.
        if (isBranchKind(node.kind)) {
            node.children.reserve(node.childCount);
            for (int j = 0; j < node.childCount; ++j)
                node.children.append(in.readUInt16());
            if (!in.ok())
                return false;
        }
        m_nodeTable.append(std::move(node));
    }
    return true;
}

bool MenuReader::readTablesGHI(MenuBinStream &in, const Counts &counts)
{
    for (int i = 0; i < counts.tableG; ++i) {
        const TableGEntry entry{in.readUInt32(), in.readUInt16(), in.readUInt16()};
        if (!in.ok())
            return false;
        m_tableG.append(entry);
    }
    for (int i = 0; i < counts.tableH; ++i) {
        const quint16 value = in.readUInt16();
        if (!in.ok())
            return false;
        m_tableH.append(value);
    }
    for (int i = 0; i < counts.tableI; ++i) {
        const quint32 value = in.readUInt32();
        if (!in.ok())
            return false;
        m_tableI.append(value);
    }
    return true;
}

QString MenuReader::stringAt(int index) const
{
    // Names come from set 0 alone. The mask drops bit 15, so 0x8005 and 5 give the same string,
    // and a number beyond the set gives an empty one.
    if (m_stringSets.isEmpty())
        return QString();
    const QVector<QByteArray> &strings = m_stringSets.first().strings;
    const int number = index & StringNumberMask;
    return number < strings.size() ? QString::fromUtf8(strings.at(number)) : QString();
}

bool MenuReader::hasValueChildren(quint16 index) const
{
    if (index >= m_nodeTable.size())
        return false;
    const QVector<quint16> &children = m_nodeTable.at(index).children;
    // The first child alone decides: values further down the list do not make a page.
    if (children.isEmpty() || children.first() >= m_nodeTable.size())
        return false;
    return isValueKind(m_nodeTable.at(children.first()).kind);
}

// A node's visibility depends on its name only: each name is decided once,
// and each node reached is settled once, however many parents list it.
void MenuReader::updateVisibility(quint16 index)
{
    const int count = m_nodeTable.size();
    // Covers an empty table, as when the names are set before parsing; parseData then applies
    // them.
    if (index >= count)
        return;
    const QSet<QString> filter(m_fbFilter.cbegin(), m_fbFilter.cend());
    QVector<qint8> decided;
    QVector<bool> reached(count, false);
    QVector<quint16> pending{index};
    // Nodes are marked when they are queued, not when they are taken, so each is queued once and
    // cycles end. Nodes never reached keep the flag they had, at first false.
    reached[index] = true;
    while (!pending.isEmpty()) {
        MenuBinNode &node = m_nodeTable[pending.takeLast()];
        // The children of a hidden node are still visited and judged by their own names.
        node.visible = isVisibleName(node.fbIndex & StringNumberMask, filter, &decided);
        for (const quint16 child : qAsConst(node.children)) {
            if (child < count && !reached.at(child)) {
                reached[child] = true;
                pending.append(child);
            }
        }
    }
}

// Names beyond set 0 are empty, and so visible; the others are decided on
// first use, -1 in `decided` standing for not yet.
bool MenuReader::isVisibleName(int number, const QSet<QString> &filter, QVector<qint8> *decided) const
{
    const int names = m_stringSets.isEmpty() ? 0 : m_stringSets.first().strings.size();
    if (filter.isEmpty() || number >= names)
        return true;
    if (decided->isEmpty())
        decided->fill(-1, names);
    qint8 &visible = (*decided)[number];
    if (visible < 0) {
        const QString name = stringAt(number);
        visible = name.isEmpty() || filter.contains(name);
    }
    return visible;
}

void MenuReader::setFbNames(const QStringList &names)
{
    // "Slot E (SIM)" gives the captures "Slot E" and "SIM". The filter then holds "Slot E
    // (%CARDTYPE%)", which the menu's own string must match, and "SIM" is stored under that key.
    static const QRegularExpression slot(QStringLiteral("(Slot \\S+) \\((.+)\\)"));
    m_fbFilter.clear();
    for (const QString &name : names) {
        const QRegularExpressionMatch match = slot.match(name);
        if (match.hasMatch()) {
            const QString key = match.captured(1) + QLatin1String(" (%CARDTYPE%)");
            m_cardTypes.insert(key, match.captured(2));
            m_fbFilter.append(key);
        } else {
            m_fbFilter.append(name);
        }
    }
    updateVisibility(0);
}

void MenuReader::setXmlLimits(qint64 size, qint64 cycleSteps)
{
    m_xmlSizeLimit = size;
    m_cycleStepLimit = cycleSteps;
}

MenuReader::XmlResult MenuReader::writeXml(const XmlSink &sink) const
{
    // An empty table counts as written although the sink is never called.
    if (m_nodeTable.isEmpty())
        return XmlWritten;
    return MenuXmlWriter(*this, sink).writeDocument();
}

QByteArray MenuReader::toXml(XmlResult *result) const
{
    QByteArray xml;
    const XmlResult written = writeXml(appender(&xml));
    if (result)
        *result = written;
    return xml;
}

QByteArray MenuReader::itemXml(quint16 index, int indentation, XmlResult *result) const
{
    QByteArray xml;
    const XmlResult written = MenuXmlWriter(*this, appender(&xml)).writeItem(index, indentation);
    if (result)
        *result = written;
    return xml;
}
