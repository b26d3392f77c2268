// Feeds arbitrary bytes to the menu reader as a binary menu file and checks
// the menu XML it writes against a plain walk of its own: a node is written
// when a fresh search, made for every child, finds a page that can be
// reached from it around the current path, and each line is put together
// from the node's fields. The limits are lowered so that every input runs
// quickly; where the plain walk would take too long, or the reader ran out
// of steps, the input is only read and written.
//
// Input: the menu file. Its last byte, which the reader does not get to,
// chooses the filter (odd: none, so that every name of set 0 can reach the
// output) and the node whose item is written on its own (the other bits).

#include "FuzzSupport.h"
#include "Simulator/MenuParser/MenuReader.h"

using namespace MenuBinFormat;
using FuzzSupport::broken;

namespace {

const qint64 XmlLimit = 1 << 20;
const qint64 CycleStepLimit = 1 << 22;
const qint64 PlainStepLimit = 1 << 22;

const char documentHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<device name=\"ZIV\">\n"
                            "  <menu>\n";
const char documentTail[] = "  </menu>\n"
                            "</device>\n";

class PlainWalk
{
public:
    enum Outcome { Done, TooLarge, GaveUp };

    explicit PlainWalk(const MenuReader &reader)
        : reader(reader)
        , nodes(reader.nodeTable())
        , onPath(nodes.size(), false)
    {
    }

    Outcome items(quint16 root, int indentation, QByteArray *xml)
    {
        const int rootWritten = reachesPage(root);
        if (rootWritten <= 0)
            return rootWritten < 0 ? GaveUp : Done;
        struct Frame
        {
            quint16 index;
            int indentation;
            int next;
        };
        QVector<Frame> frames;
        auto open = [&](quint16 index, int depth) {
            frames.append({index, depth, 0});
            onPath[index] = true;
            xml->append(line(index, depth));
            return xml->size() <= XmlLimit;
        };
        if (!open(root, indentation))
            return TooLarge;
        while (!frames.isEmpty()) {
            const Frame frame = frames.last();
            const QVector<quint16> children = childrenOf(frame.index);
            if (frame.next < children.size()) {
                const quint16 child = children.at(frames.last().next++);
                const int written = reachesPage(child);
                if (written < 0)
                    return GaveUp;
                if (written > 0 && !open(child, frame.indentation + 4))
                    return TooLarge;
                continue;
            }
            frames.removeLast();
            onPath[frame.index] = false;
            xml->append(QByteArray(frame.indentation, ' ') + "</item>\n");
            if (xml->size() > XmlLimit)
                return TooLarge;
        }
        return Done;
    }

private:
    bool isNode(quint16 index) const
    {
        return index < nodes.size() && nodes.at(index).visible && !isValueKind(nodes.at(index).kind);
    }

    QVector<quint16> childrenOf(quint16 index) const
    {
        return reader.hasValueChildren(index) ? QVector<quint16>() : nodes.at(index).children;
    }

    // 1 when a page can be reached around the path, -1 when that is too much work to find out.
    int reachesPage(quint16 from)
    {
        if (!isNode(from) || onPath.at(from))
            return 0;
        QVector<bool> seen(nodes.size(), false);
        QVector<quint16> pending{from};
        seen[from] = true;
        while (!pending.isEmpty()) {
            const quint16 index = pending.takeLast();
            if (reader.hasValueChildren(index))
                return 1;
            for (const quint16 child : childrenOf(index)) {
                if (--budget < 0)
                    return -1;
                if (isNode(child) && !onPath.at(child) && !seen.at(child)) {
                    seen[child] = true;
                    pending.append(child);
                }
            }
        }
        return 0;
    }

    QByteArray line(quint16 index, int indentation) const
    {
        const MenuBinNode &node = nodes.at(index);
        const QString name = reader.stringAt(node.fbIndex);
        QString text = QStringLiteral("<item name=\"")
            + (name.isEmpty() ? QStringLiteral("H:") + QString::number(node.nameId)
                              : QStringLiteral("HFB:") + QString::number(node.nameId) + ':' + name + ':' + name)
            + '"';
        if (reader.hasValueChildren(index)) {
            const char *page = kindNumber(node.kind) == MeasurementKind ? "content_measurements"
                : kindNumber(node.kind) == FaultRecordKind              ? "content_faultrecord"
                                                                        : "content_parameter";
            text += QStringLiteral(" url=\"") + QLatin1String(page) + QStringLiteral(".html?pmenu=")
                + QString::number(node.index) + '"';
            if (indentation > 12)
                text += QStringLiteral(" help=\"H:") + QString::number(node.helpId) + '"';
        }
        if (name.startsWith(QLatin1String("Slot")))
            text += QStringLiteral(" cardtype=\"") + reader.cardTypes().value(name) + '"';
        text += QStringLiteral(" mnode=\"") + QString::number(node.index) + QStringLiteral("\" >\n");
        return QByteArray(indentation, ' ') + text.toUtf8();
    }

    const MenuReader &reader;
    const QVector<MenuBinNode> &nodes;
    QVector<bool> onPath;
    qint64 budget = PlainStepLimit;
};

void compare(MenuReader::XmlResult result, const QByteArray &xml, PlainWalk::Outcome plain, const QByteArray &expected)
{
    if (plain == PlainWalk::GaveUp || result == MenuReader::XmlTooTangled)
        return;
    if ((result == MenuReader::XmlTooLarge) != (plain == PlainWalk::TooLarge))
        broken("one walk keeps to the size limit, the other does not");
    if (result == MenuReader::XmlWritten && xml != expected)
        broken("the items differ from the plain walk");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 choice = bytes[size - 1];
    MenuReader reader;
    reader.parseData(QByteArray(reinterpret_cast<const char *>(bytes), int(size - 1)));
    if ((choice & 1) == 0) {
        reader.setFbNames({QStringLiteral("PHLPTOC1"), QStringLiteral("Slot A2 (COM)"), QStringLiteral("Control"),
                           QStringLiteral("Slot B (BIO)")});
    }
    reader.setXmlLimits(XmlLimit, CycleStepLimit);

    MenuReader::XmlResult result = MenuReader::XmlWritten;
    const QByteArray xml = reader.toXml(&result);
    QByteArray items;
    const PlainWalk::Outcome plain = PlainWalk(reader).items(0, 4, &items);
    const QByteArray document = reader.nodeTable().isEmpty() ? QByteArray() : documentHead + items + documentTail;
    compare(result, xml, plain, document);

    const quint16 item = choice >> 1;
    const QByteArray itemXml = reader.itemXml(item, 8, &result);
    items.clear();
    compare(result, itemXml, PlainWalk(reader).items(item, 8, &items), items);
    return 0;
}
