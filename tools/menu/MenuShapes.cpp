/*
 * Builds menus whose nodes share children or link back to earlier ones, so that few nodes give
 * many or endless paths. Child indexes are computed ahead, often before the child exists, so the
 * order in which nodes are added must match the arithmetic.
 */
#include "MenuShapes.h"

namespace MenuShapes {

namespace {

using Node = MenuFileWriter::Node;

int addPage(MenuFileWriter *writer, quint32 nameId)
{
    // With 7 nodes present the page becomes node 7 and points to its value, node 8.
    const int page = writer->addNode(MenuFileWriter::branch(nameId, {quint16(writer->nodeCount() + 1)}));
    writer->addNode(MenuFileWriter::value());
    return page;
}

// Folders first..first + count - 1, each leading to the next, the last to `end`.
void addRing(MenuFileWriter *writer, int count, const QVector<quint16> &end)
{
    const int first = writer->nodeCount();
    for (int i = 0; i + 1 < count; ++i)
        writer->addNode(MenuFileWriter::branch(quint32(first + i), {quint16(first + i + 1)}));
    writer->addNode(MenuFileWriter::branch(quint32(first + count - 1), end));
}

QVector<quint16> spread(int first, int count, int links)
{
    QVector<quint16> nodes;
    // Multiplying before dividing spaces the links evenly: first 20, count 10 and links 3 give 20,
    // 23, 26.
    for (int i = 0; i < links; ++i)
        nodes.append(quint16(first + i * count / links));
    return nodes;
}

void addDoublings(MenuFileWriter *writer, int levels)
{
    // Indexes start at 0, so the writer must be empty. Both links go to the next node, so 3 levels
    // give 8 paths to node 3.
    for (int i = 0; i < levels; ++i)
        writer->addNode(MenuFileWriter::branch(quint32(i), {quint16(i + 1), quint16(i + 1)}));
}

} // namespace

MenuFileWriter doublingChain(int levels)
{
    MenuFileWriter writer;
    addDoublings(&writer, levels);
    addPage(&writer, quint32(levels));
    return writer;
}

MenuFileWriter chainIntoRing(int chain, int ring, int links)
{
    MenuFileWriter writer;
    // For a chain of 2: folders 0 and 1, pages 2 and 4 with values 3 and 5, ring from 6.
    const int firstRing = 3 * chain;
    for (int i = 0; i < chain; ++i)
        writer.addNode(MenuFileWriter::branch(quint32(i), {quint16(chain + 2 * i)}));
    for (int i = 0; i < chain; ++i) {
        Node &folder = writer.node(i);
        if (i + 1 < chain)
            folder.children.append(quint16(i + 1));
        folder.children += spread(firstRing, ring, links);
        // Comes last, since adding nodes can invalidate the folder reference.
        addPage(&writer, quint32(chain + 2 * i));
    }
    addRing(&writer, ring, {0});
    return writer;
}

MenuFileWriter tangle(int levels, int ring, int links, bool backToY)
{
    MenuFileWriter writer;
    addDoublings(&writer, levels);
    const quint16 x = quint16(levels);
    const quint16 y = quint16(levels + 1);
    writer.addNode(MenuFileWriter::branch(x, {y}));
    // For 2 levels: x is 2, y is 3, the page is 4 with value 5, and the ring starts at 6.
    const int firstRing = levels + 4;
    writer.addNode(MenuFileWriter::branch(y, QVector<quint16>{quint16(levels + 2)} + spread(firstRing, ring, links)));
    addPage(&writer, quint32(levels + 2));
    addRing(&writer, ring, backToY ? QVector<quint16>{y, x} : QVector<quint16>{x});
    return writer;
}

} // namespace MenuShapes
