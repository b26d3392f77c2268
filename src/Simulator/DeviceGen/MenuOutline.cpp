/*
 * Extracts from a menu XML the lists a simulated device needs, and can also make such a menu.
 * read() streams through the XML with a stack of open items and passes the attributes of each item
 * to addItem(), which sorts them into text ids, function blocks, cards and pages. Sets beside the
 * lists keep entries unique while the lists keep document order. synthetic() gives XML that read()
 * can take in.
 */
#include "Simulator/DeviceGen/MenuOutline.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

const QString ParameterPrefix = QStringLiteral("content_parameter.html?pmenu=");
const QString ClearPrefix = QStringLiteral("content_clear.html?pmenu=");

// "H:<id>" or "HFB:<id>:<function block>:<part>"
bool parseKey(const QString &key, quint32 *id, QString *functionBlock)
{
    // "H:12" gives id 12 and no function block; "HFB:12:PHLPTOC1:x" gives id 12 and PHLPTOC1. The
    // part after the block is matched but not kept.
    static const QRegularExpression pattern(QStringLiteral("^H(FB)?:(\\d+)(?::([^:]*):.*)?$"));
    const QRegularExpressionMatch match = pattern.match(key);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    *id = match.captured(2).toUInt(&ok);
    *functionBlock = match.captured(3);
    // False for an id that has digits only but exceeds 32 bits.
    return ok;
}

} // namespace

bool MenuOutline::read(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    // mnode of each open item and whether it has children yet
    QList<QPair<int, bool>> open;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("item")) {
            // The first child marks its parent as a folder, and the flag keeps later children from
            // adding it again. As a parent is added before its children's own children are seen,
            // the list is in document order.
            if (!open.isEmpty() && !open.last().second) {
                open.last().second = true;
                folderNodes.append(open.last().first);
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            // A missing or non-numeric mnode becomes 0.
            open.append({attributes.value(QLatin1String("mnode")).toInt(), false});
            addItem(attributes.value(QLatin1String("name")).toString(),
                    attributes.value(QLatin1String("help")).toString(),
                    attributes.value(QLatin1String("url")).toString(),
                    attributes.value(QLatin1String("cardtype")).toString());
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            // The reader reports an end element just for a start element it has matched, so the
            // stack is not empty here.
            open.removeLast();
        }
    }
    // What was collected before the error stays in the lists; a caller should not use them after
    // false.
    if (reader.hasError()) {
        m_error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return false;
    }
    return true;
}

QString MenuOutline::errorString() const
{
    return m_error;
}

QByteArray MenuOutline::synthetic(int pages)
{
    // 120 pages make three folders with 50, 50 and 20 pages.
    const int perFolder = 50;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device name=\"SIM\">\n  <menu>\n"
                     "    <item name=\"H:1\" mnode=\"0\" >\n";
    // Folders and pages draw from one counter, so no mnode below the top item repeats: the first
    // folder is 1, its pages 2 to 51, the second folder 52. A page uses its number as pmenu too.
    int node = 1;
    for (int first = 0; first < pages; first += perFolder) {
        xml += "        <item name=\"H:2\" mnode=\"" + QByteArray::number(node++) + "\" >\n";
        for (int page = first; page < qMin(pages, first + perFolder); ++page) {
            const QByteArray number = QByteArray::number(node++);
            xml += "            <item name=\"H:3\" url=\"content_parameter.html?pmenu=" + number + "\" mnode=\""
                + number + "\" >\n            </item>\n";
        }
        xml += "        </item>\n";
    }
    xml += "    </item>\n  </menu>\n</device>\n";
    return xml;
}

void MenuOutline::addItem(const QString &name, const QString &help, const QString &url, const QString &cardType)
{
    quint32 id = 0;
    QString functionBlock;
    if (parseKey(name, &id, &functionBlock))
        addTextId(id);
    quint32 helpId = 0;
    QString unused;
    if (parseKey(help, &helpId, &unused))
        addTextId(helpId);
    // Slot names are collected here as well; users of the list must tell them from real function
    // blocks.
    if (!functionBlock.isEmpty() && !functionBlocks.contains(functionBlock))
        functionBlocks.append(functionBlock);

    static const QRegularExpression slotPattern(QStringLiteral("^Slot (\\S+) \\("));
    const QRegularExpressionMatch slot = slotPattern.match(functionBlock);
    if (slot.hasMatch() && !cardType.isEmpty()) {
        // The first card type found for a slot wins.
        const bool known = std::any_of(cards.cbegin(), cards.cend(),
                                       [&](const Card &card) { return card.slot == slot.captured(1); });
        if (!known)
            cards.append({slot.captured(1), cardType});
    }

    QString number;
    if (url.startsWith(ParameterPrefix))
        number = url.mid(ParameterPrefix.size());
    else if (url.startsWith(ClearPrefix))
        number = url.mid(ClearPrefix.size());
    // Parameter and clear pages share one set of numbers: if both name the same pmenu, the first
    // in the document is kept, with its function block and text id.
    if (!number.isEmpty() && !m_pageNumbers.contains(number)) {
        m_pageNumbers.insert(number);
        pages.append({number, functionBlock, id});
    }
}

void MenuOutline::addTextId(quint32 id)
{
    if (!m_textIds.contains(id)) {
        m_textIds.insert(id);
        textIds.append(id);
    }
}
