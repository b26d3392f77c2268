#ifndef MENUFILEWRITER_H
#define MENUFILEWRITER_H

#include "Simulator/MenuParser/MenuBinFormat.h"
#include "Simulator/MenuParser/MenuBinNode.h"
#include "Simulator/MenuParser/MenuBinStringSet.h"

#include <QByteArray>
#include <QVector>

// Builds a binary menu file from readable values, in the reader's records.
// Counts are taken from the content unless overridden, so that test files
// can also lie about them. A node's child list is written as given, whatever
// its kind.
class MenuFileWriter
{
public:
    using Node = MenuBinNode;
    enum Count {
        StringSetCount,
        StringCount,
        TableBCount,
        TableCCount,
        TableDCount,
        TableECount,
        NodeCount,
        TableGCount,
        TableHCount,
        TableICount,
        CountFields
    };

    MenuFileWriter();

    // A node of a branch kind with its child list.
    static Node branch(quint32 nameId, const QVector<quint16> &children, quint16 fbIndex = 0,
                       quint8 kind = MenuBinFormat::ParameterKind);
    // A node of a value kind, which makes its parent a page.
    static Node value(quint8 kind = MenuBinFormat::ValueKinds[0]);

    void setHeader(const QByteArray &first, const QByteArray &second, const QByteArray &third);
    void setHeaderBlock(const QByteArray &block);
    void addStringSet(quint8 id, quint32 word1, quint32 word2, const QVector<QByteArray> &strings);
    void addTableBEntry(const QVector<MenuBinFormat::TableBItem> &items);
    void addTableCEntry(const MenuBinFormat::TableCEntry &groups);
    void addTableDEntry(quint32 first, quint32 second, quint16 third);
    void addTableEEntry(quint8 first, quint8 second, const QByteArray &text);
    int addNode(const Node &node);
    Node &node(int index);
    int nodeCount() const;
    void addTableGEntry(quint32 first, quint16 second, quint16 third);
    void addTableHEntry(quint16 value);
    void addTableIEntry(quint32 value);
    // Bytes after table I; one zero byte by default, as the reader wants a
    // byte behind every field.
    void setTrailer(const QByteArray &trailer);
    void overrideCount(Count field, int value);

    QByteArray data() const;

private:
    int count(Count field, int actual) const;

    QVector<QByteArray> m_header;
    QByteArray m_headerBlock;
    QVector<MenuBinStringSet> m_stringSets;
    QVector<QVector<MenuBinFormat::TableBItem>> m_tableB;
    QVector<MenuBinFormat::TableCEntry> m_tableC;
    QVector<MenuBinFormat::TableDEntry> m_tableD;
    QVector<MenuBinFormat::TableEEntry> m_tableE;
    QVector<Node> m_nodes;
    QVector<MenuBinFormat::TableGEntry> m_tableG;
    QVector<quint16> m_tableH;
    QVector<quint32> m_tableI;
    QByteArray m_trailer;
    QVector<int> m_countOverrides;
};

#endif // MENUFILEWRITER_H
