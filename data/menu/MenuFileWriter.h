#ifndef MENUFILEWRITER_H
#define MENUFILEWRITER_H

#include <QByteArray>
#include <QVector>

#include <array>

// Builds a binary menu file from readable values. Counts are taken from the
// content unless overridden, so that test files can also lie about them.
class MenuFileWriter
{
public:
    struct Node
    {
        quint8 kind = 0;
        quint32 nameId = 0;
        quint16 fbIndex = 0;
        quint32 aux1 = 0;
        quint32 helpId = 0;
        quint32 aux2 = 0;
        quint16 aux3 = 0;
        int childCount = -1;        // -1: the number of children
        QVector<quint16> children;  // written as given, whatever the kind
    };
    struct TableBItem
    {
        quint16 first = 0;
        quint16 second = 0;
        quint8 third = 0;
    };
    struct TableCGroup
    {
        quint8 first = 0;
        quint8 second = 0;
        quint32 third = 0;
    };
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

    // A node of a branch kind (0: parameter menu) with its child list.
    static Node branch(quint32 nameId, const QVector<quint16> &children, quint16 fbIndex = 0, quint8 kind = 0);
    // A node of a value kind, which makes its parent a page.
    static Node value(quint8 kind = 3);

    void setHeader(const QByteArray &first, const QByteArray &second, const QByteArray &third);
    void setHeaderBlock(const QByteArray &block);
    void addStringSet(quint8 id, quint32 word1, quint32 word2, const QVector<QByteArray> &strings);
    void addTableBEntry(const QVector<TableBItem> &items);
    void addTableCEntry(const std::array<TableCGroup, 4> &groups);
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
    struct StringSet
    {
        quint8 id;
        quint32 word1;
        quint32 word2;
        QVector<QByteArray> strings;
    };
    struct TableDEntry
    {
        quint32 first;
        quint32 second;
        quint16 third;
    };
    struct TableEEntry
    {
        quint8 first;
        quint8 second;
        QByteArray text;
    };
    struct TableGEntry
    {
        quint32 first;
        quint16 second;
        quint16 third;
    };

    int count(Count field, int actual) const;

    QVector<QByteArray> m_header;
    QByteArray m_headerBlock;
    QVector<StringSet> m_stringSets;
    QVector<QVector<TableBItem>> m_tableB;
    QVector<std::array<TableCGroup, 4>> m_tableC;
    QVector<TableDEntry> m_tableD;
    QVector<TableEEntry> m_tableE;
    QVector<Node> m_nodes;
    QVector<TableGEntry> m_tableG;
    QVector<quint16> m_tableH;
    QVector<quint32> m_tableI;
    QByteArray m_trailer;
    QVector<int> m_countOverrides;
};

#endif // MENUFILEWRITER_H
