#include "Simulator/MenuParser/MenuReader.h"

#include "Simulator/MenuParser/MenuBinStream.h"
#include "Simulator/MenuParser/MenuWalker.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

using namespace MenuBinFormat;

namespace {

QString pageUrl(const MenuBinNode &node)
{
    switch (kindNumber(node.kind)) {
    case MeasurementKind:
        return QStringLiteral(" url=\"content_measurements.html?pmenu=%1\"").arg(node.index);
    case FaultRecordKind:
        return QStringLiteral(" url=\"content_faultrecord.html?pmenu=%1\"").arg(node.index);
    default:
        return QStringLiteral(" url=\"content_parameter.html?pmenu=%1\"").arg(node.index);
    }
}

const QString closingLine = QStringLiteral("</item>\n");
const QString documentHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<device name=\"ZIV\">\n"
                                            "  <menu>\n");
const QString documentTail = QStringLiteral("  </menu>\n"
                                            "</device>\n");

} // namespace

struct MenuReader::Counts
{
    int sets = 0;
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

bool MenuReader::parseData(const QByteArray &data)
{
    MenuBinStream in(data);
    const bool complete = readAll(in);
    if (!in.ok())
        qDebug() << "Unexpected end of file" << data.size();
    return complete;
}

bool MenuReader::readAll(MenuBinStream &in)
{
    const QString header1 = QString::fromLatin1(in.readString());
    const QString header2 = QString::fromLatin1(in.readString());
    const QString header3 = QString::fromLatin1(in.readString());
    const quint16 blockLength = in.readUInt16();
    if (!in.ok())
        return false;
    qDebug() << header1 << header2 << header3;
    in.skip(qint64(blockLength) + 2);

    Counts counts;
    if (!in.ok() || !readCounts(in, &counts) || !readStringSets(in, counts)
        || !readTableB(in, counts.tableB) || !readTablesCDE(in, counts)
        || !readNodes(in, counts.nodes))
        return false;
    updateVisibility(0);
    return readTablesGHI(in, counts);
}

bool MenuReader::readCounts(MenuBinStream &in, Counts *counts)
{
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
    return in.ok();
}

bool MenuReader::readStringSets(MenuBinStream &in, const Counts &counts)
{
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
    return true;
}

bool MenuReader::readTableB(MenuBinStream &in, int count)
{
    const qint64 start = in.position();
    for (int i = 0; i < count; ++i) {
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

bool MenuReader::readNodes(MenuBinStream &in, int count)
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
        if (!in.ok())
            return false;
        if (!isKnownKind(node.kind)) {
            qDebug() << "BROKEN read!!!" << int(node.kind);
            return false;
        }
        if (isBranchKind(node.kind)) {
            node.children.reserve(node.childCount);
            for (int j = 0; j < node.childCount; ++j)
                node.children.append(in.readUInt16());
            if (!in.ok())
                return false;
        }
        m_nodeTable.append(node);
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
    if (children.isEmpty() || children.first() >= m_nodeTable.size())
        return false;
    return isValueKind(m_nodeTable.at(children.first()).kind);
}

// A node's visibility depends on its own name only, so each node reached is
// settled once, however many parents list it.
void MenuReader::updateVisibility(quint16 index)
{
    const int count = m_nodeTable.size();
    if (index >= count)
        return;
    const QSet<QString> filter(m_fbFilter.cbegin(), m_fbFilter.cend());
    QVector<bool> reached(count, false);
    QVector<quint16> pending{index};
    reached[index] = true;
    while (!pending.isEmpty()) {
        MenuBinNode &node = m_nodeTable[pending.takeLast()];
        if (filter.isEmpty()) {
            node.visible = true;
        } else {
            const QString name = stringAt(node.fbIndex);
            node.visible = name.isEmpty() || filter.contains(name);
        }
        for (const quint16 child : qAsConst(node.children)) {
            if (child < count && !reached.at(child)) {
                reached[child] = true;
                pending.append(child);
            }
        }
    }
}

void MenuReader::setFbNames(const QStringList &names)
{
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

QString MenuReader::toXml(bool *ok) const
{
    if (ok)
        *ok = true;
    if (m_nodeTable.isEmpty())
        return QString();
    QString xml = documentHead;
    if (!appendItemXml(&xml, 0, 4, documentTail.size())) {
        if (ok)
            *ok = false;
        return QString();
    }
    xml += documentTail;
    return xml;
}

QString MenuReader::itemXml(quint16 index, int indentation, bool *ok) const
{
    QString xml;
    const bool fits = appendItemXml(&xml, index, indentation, 0);
    if (ok)
        *ok = fits;
    return xml;
}

// Measures the text first, so that it is built in one piece of the right
// size and an oversized menu is refused before anything is allocated. Only
// the lengths of the lines are kept between the passes: keeping the lines
// would double the memory needed.
bool MenuReader::appendItemXml(QString *xml, quint16 index, int indentation, int reserve) const
{
    MenuWalker walker(*this, index);
    QVector<int> lengths[2] = {QVector<int>(m_nodeTable.size(), -1), QVector<int>(m_nodeTable.size(), -1)};
    qint64 size = 0;
    const bool fits = walker.walk(indentation, [&](quint16 node, int depth, bool opening) {
        int &length = lengths[depth > 12 ? 1 : 0][node];
        if (length < 0)
            length = itemLine(m_nodeTable.at(node), depth).size();
        size += depth + (opening ? length : closingLine.size());
        return size <= MaxXmlSize;
    });
    if (!fits)
        return false;

    xml->reserve(int(xml->size() + size + reserve));
    walker.walk(indentation, [&](quint16 node, int depth, bool opening) {
        xml->resize(xml->size() + depth, QLatin1Char(' '));
        xml->append(opening ? itemLine(m_nodeTable.at(node), depth) : closingLine);
        return true;
    });
    return true;
}

// The item line without its indentation.
QString MenuReader::itemLine(const MenuBinNode &node, int indentation) const
{
    const QString name = stringAt(node.fbIndex);
    const QString key = name.isEmpty()
        ? QStringLiteral("H:%1").arg(node.nameId)
        : QStringLiteral("HFB:%1:%2:%3").arg(node.nameId).arg(name, name);
    QString url;
    QString help;
    if (hasValueChildren(quint16(node.index))) {
        url = pageUrl(node);
        if (indentation > 12)
            help = QStringLiteral(" help=\"H:%1\"").arg(node.helpId);
    }
    const QString cardType = name.startsWith(QLatin1String("Slot"))
        ? QStringLiteral(" cardtype=\"%1\"").arg(m_cardTypes.value(name))
        : QString();
    return QStringLiteral("<item name=\"%1\"%2%3%4 mnode=\"%5\" >\n")
        .arg(key, url, help, cardType)
        .arg(node.index);
}
