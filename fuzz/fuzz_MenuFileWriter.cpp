// Builds a menu file with the writer of menu files from values taken from
// the input, reads it back with the menu reader and checks that every table
// holds what was written: the two sides of the binary menu format agree.
// Nodes of a refused kind end the node table the reader keeps, and the
// tables behind it are not read. The menu XML of the file is written too,
// under lowered limits, to see that it is written safely.
//
// Input: the values, as a FuzzedDataProvider hands them out.

#include "FuzzSupport.h"
#include "MenuFileWriter.h"
#include "Simulator/MenuParser/MenuReader.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace MenuBinFormat;
using FuzzSupport::broken;

namespace {

// Caps each table drawn through entries(), while the node table may reach four times as many, 160.
// However long the input is, the file built from it stays small.
const int MaxEntries = 40;
const int MaxText = 24;

// Draws up to MaxText bytes and drops the NULs among them, so the result can be shorter than what
// was drawn. It is empty once the input is used up.
QByteArray text(FuzzedDataProvider &input)
{
    QByteArray bytes = QByteArray::fromStdString(input.ConsumeRandomLengthString(MaxText));
    bytes.replace('\0', "");
    return bytes;
}

// Draws a table's length, both ends included. A provider that has run out hands back the lower
// end, so the tables drawn after that point are simply empty.
int entries(FuzzedDataProvider &input)
{
    return input.ConsumeIntegralInRange(0, MaxEntries);
}

// Every set holds as many strings as the first, as the reader shares them out evenly.
QVector<MenuBinStringSet> stringSets(FuzzedDataProvider &input)
{
    QVector<MenuBinStringSet> sets(input.ConsumeIntegralInRange(0, 3));
    const int perSet = entries(input);
    for (MenuBinStringSet &set : sets) {
        set.id = input.ConsumeIntegral<quint8>();
        set.word1 = input.ConsumeIntegral<quint32>();
        set.word2 = input.ConsumeIntegral<quint32>();
        for (int i = 0; i < perSet; ++i)
            set.strings.append(text(input));
    }
    return sets;
}

// Draws one node for a table of count nodes. Its index is left unset, as the reader numbers nodes
// by position.
MenuBinNode node(FuzzedDataProvider &input, int count)
{
    MenuBinNode node;
    node.kind = input.ConsumeIntegral<quint8>();
    node.nameId = input.ConsumeIntegral<quint32>();
    node.fbIndex = input.ConsumeIntegral<quint16>();
    node.aux1 = input.ConsumeIntegral<quint32>();
    node.helpId = input.ConsumeIntegral<quint32>();
    node.aux2 = input.ConsumeIntegral<quint32>();
    node.aux3 = input.ConsumeIntegral<quint16>();
    // Drawn for every kind, before the kind is looked at: branches use it as the number of
    // children to draw, other kinds as a bare childCount with no list behind it.
    const int children = input.ConsumeIntegralInRange(0, MaxChildren);
    if (isBranchKind(node.kind)) {
        // Child numbers run two past the last node, so links to nodes that don't exist occur too:
        // with 5 nodes, 0 to 4 are real, 5 and 6 are not. The loop ends early when the input runs
        // dry.
        for (int i = 0; i < children && input.remaining_bytes() > 0; ++i)
            node.children.append(input.ConsumeIntegralInRange<quint16>(0, quint16(count + 1)));
        // Taken from the list and not from the number drawn, since the loop may have stopped short
        // and the two must agree when the node is read back.
        node.childCount = quint8(node.children.size());
    } else {
        node.childCount = quint8(children);
    }
    return node;
}

// Compares all fields that node() fills. The index is left out because the written side has none;
// check() holds it against the position instead.
bool sameNode(const MenuBinNode &read, const MenuBinNode &written)
{
    return read.kind == written.kind && read.nameId == written.nameId && read.fbIndex == written.fbIndex
        && read.aux1 == written.aux1 && read.helpId == written.helpId && read.aux2 == written.aux2
        && read.aux3 == written.aux3 && read.childCount == written.childCount && read.children == written.children;
}

// The drawn values, kept apart from the writer because they serve twice: file() writes them and
// check() expects them back.
struct Written
{
    QVector<MenuBinStringSet> sets;
    QVector<QVector<TableBItem>> tableB;
    QVector<TableCEntry> tableC;
    QVector<TableDEntry> tableD;
    QVector<TableEEntry> tableE;
    QVector<MenuBinNode> nodes;
    QVector<TableGEntry> tableG;
    QVector<quint16> tableH;
    QVector<quint32> tableI;
};

Written values(FuzzedDataProvider &input)
{
    Written written;
    written.sets = stringSets(input);
    // The length is drawn in the loop's initialiser, hence once; in the condition it would be
    // drawn anew on each round and use up input.
    for (int i = entries(input); i > 0; --i) {
        QVector<TableBItem> items(input.ConsumeIntegralInRange(0, 4));
        for (TableBItem &item : items)
            item
                = {input.ConsumeIntegral<quint16>(), input.ConsumeIntegral<quint16>(), input.ConsumeIntegral<quint8>()};
        written.tableB.append(items);
    }
    for (int i = entries(input); i > 0; --i) {
        TableCEntry entry;
        for (TableCGroup &group : entry)
            group
                = {input.ConsumeIntegral<quint8>(), input.ConsumeIntegral<quint8>(), input.ConsumeIntegral<quint32>()};
        written.tableC.append(entry);
    }
    for (int i = entries(input); i > 0; --i)
        written.tableD.append(
            {input.ConsumeIntegral<quint32>(), input.ConsumeIntegral<quint32>(), input.ConsumeIntegral<quint16>()});
    for (int i = entries(input); i > 0; --i)
        written.tableE.append({input.ConsumeIntegral<quint8>(), input.ConsumeIntegral<quint8>(), text(input)});
    // The node count has to be known before the first node, as node() derives the range of child
    // numbers from it.
    const int nodes = input.ConsumeIntegralInRange(0, 4 * MaxEntries);
    for (int i = 0; i < nodes; ++i)
        written.nodes.append(node(input, nodes));
    for (int i = entries(input); i > 0; --i)
        written.tableG.append(
            {input.ConsumeIntegral<quint32>(), input.ConsumeIntegral<quint16>(), input.ConsumeIntegral<quint16>()});
    for (int i = entries(input); i > 0; --i)
        written.tableH.append(input.ConsumeIntegral<quint16>());
    for (int i = entries(input); i > 0; --i)
        written.tableI.append(input.ConsumeIntegral<quint32>());
    return written;
}

QByteArray file(const Written &written, FuzzedDataProvider &input)
{
    MenuFileWriter writer;
    // Two of the three header texts are drawn in statements of their own: C++ leaves the
    // evaluation order of arguments open, so drawing them inside the call could give different
    // files for the same input.
    const QByteArray first = text(input);
    const QByteArray second = text(input);
    writer.setHeader(first, second, text(input));
    writer.setHeaderBlock(text(input));
    for (const MenuBinStringSet &set : written.sets)
        writer.addStringSet(set.id, set.word1, set.word2, set.strings);
    for (const QVector<TableBItem> &items : written.tableB)
        writer.addTableBEntry(items);
    for (const TableCEntry &entry : written.tableC)
        writer.addTableCEntry(entry);
    for (const TableDEntry &entry : written.tableD)
        writer.addTableDEntry(std::get<0>(entry), std::get<1>(entry), std::get<2>(entry));
    for (const TableEEntry &entry : written.tableE)
        writer.addTableEEntry(std::get<0>(entry), std::get<1>(entry), std::get<2>(entry));
    for (const MenuBinNode &node : written.nodes)
        writer.addNode(node);
    for (const TableGEntry &entry : written.tableG)
        writer.addTableGEntry(std::get<0>(entry), std::get<1>(entry), std::get<2>(entry));
    for (const quint16 value : written.tableH)
        writer.addTableHEntry(value);
    for (const quint32 value : written.tableI)
        writer.addTableIEntry(value);
    return writer.data();
}

void check(const MenuReader &reader, const Written &written, bool complete)
{
    // Counts the leading nodes of a known kind. With kinds known, known, refused, known it stops
    // at 2: the reader must then report an incomplete read and hold just the first two nodes.
    int kept = 0;
    while (kept < written.nodes.size() && isKnownKind(written.nodes.at(kept).kind))
        ++kept;
    if (complete != (kept == written.nodes.size()))
        broken("read back: complete");
    if (reader.nodeTable().size() != kept)
        broken("read back: node count");
    for (int i = 0; i < kept; ++i) {
        if (!sameNode(reader.nodeTable().at(i), written.nodes.at(i)) || reader.nodeTable().at(i).index != quint32(i))
            broken("read back: node");
    }
    const QVector<MenuBinStringSet> &sets = reader.stringSets();
    // Compared ahead of the loop, which runs to the reader's count but also indexes the written
    // sets.
    if (sets.size() != written.sets.size())
        broken("read back: string set count");
    for (int i = 0; i < sets.size(); ++i) {
        const MenuBinStringSet &set = written.sets.at(i);
        if (sets.at(i).id != set.id || sets.at(i).word1 != set.word1 || sets.at(i).word2 != set.word2
            || sets.at(i).strings != set.strings)
            broken("read back: string set");
    }
    // These tables are checked even after an incomplete read, because only what follows the nodes
    // goes unread. Table B is compared by size here and by content below.
    if (reader.tableB().size() != written.tableB.size() || reader.tableC() != written.tableC
        || reader.tableD() != written.tableD || reader.tableE() != written.tableE)
        broken("read back: tables B to E");
    // The reader keys table B by a running offset, not by entry number: entries of 2, 0 and 3
    // items have the keys 0, 11 and 12. An absent key reads as an empty list, so a lost empty
    // entry shows only in the size compared above.
    int key = 0;
    for (const QVector<TableBItem> &items : written.tableB) {
        if (reader.tableB().value(key) != items)
            broken("read back: table B");
        key += 1 + 5 * items.size();
    }
    if (complete
        && (reader.tableG() != written.tableG || reader.tableH() != written.tableH
            || reader.tableI() != written.tableI))
        broken("read back: tables G to I");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider input(bytes, size);
    // Must come before file(), which draws the header texts from what these values leave of the
    // same input.
    const Written written = values(input);
    MenuReader reader;
    const bool complete = reader.parseData(file(written, input));
    check(reader, written, complete);

    reader.setFbNames({QStringLiteral("PHLPTOC1"), QStringLiteral("Slot A2 (COM)")});
    reader.setXmlLimits(1 << 20, 1 << 22);
    // The result is dropped, as only the run itself matters. It also covers node tables cut short
    // by a refused kind, where children may point behind the nodes kept.
    reader.toXml();
    return 0;
}
