#ifndef MENUREADER_H
#define MENUREADER_H

#include "Simulator/MenuParser/MenuBinNode.h"
#include "Simulator/MenuParser/MenuBinStringSet.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <tuple>

class MenuBinStream;

// The content of one binary menu file, and its menu XML.
class MenuReader
{
public:
    using TableBItem = std::tuple<quint16, quint16, quint8>;
    using TableCGroup = std::tuple<quint8, quint8, quint32>;
    using TableCEntry = std::array<TableCGroup, 4>;
    using TableDEntry = std::tuple<quint32, quint32, quint16>;
    using TableEEntry = std::tuple<quint8, quint8, QByteArray>;

    // Most characters the items of toXml() and itemXml() may take: a round
    // figure below what one QString can hold (about 2^30).
    static constexpr qint64 MaxXmlSize = 1000 * 1000 * 1000;

    MenuReader();

    bool parseData(const QByteArray &data);

    QString stringAt(int index) const;
    bool hasValueChildren(quint16 index) const;
    void updateVisibility(quint16 index);

    void setFbNames(const QStringList &names);
    // An empty string with *ok false when the document would exceed MaxXmlSize.
    QString toXml(bool *ok = nullptr) const;
    QString itemXml(quint16 index, int indentation, bool *ok = nullptr) const;

    static bool isValueKind(quint8 kind);

    const QStringList &fbFilter() const { return m_fbFilter; }
    const QHash<QString, QString> &cardTypes() const { return m_cardTypes; }
    const QVector<MenuBinStringSet> &stringSets() const { return m_stringSets; }
    const QHash<int, QVector<TableBItem>> &tableB() const { return m_tableB; }
    const QVector<TableCEntry> &tableC() const { return m_tableC; }
    const QVector<TableDEntry> &tableD() const { return m_tableD; }
    const QVector<TableEEntry> &tableE() const { return m_tableE; }
    const QVector<MenuBinNode> &nodeTable() const { return m_nodeTable; }
    const QVector<QPair<quint32, quint16>> &tableG() const { return m_tableG; }
    const QVector<quint16> &tableGThird() const { return m_tableGThird; }
    const QVector<quint16> &tableH() const { return m_tableH; }
    const QVector<quint32> &tableI() const { return m_tableI; }

private:
    struct Counts;

    bool readAll(MenuBinStream &in);
    static bool readCounts(MenuBinStream &in, Counts *counts);
    bool readStringSets(MenuBinStream &in, const Counts &counts);
    bool readTableB(MenuBinStream &in, int count);
    bool readTablesCDE(MenuBinStream &in, const Counts &counts);
    bool readNodes(MenuBinStream &in, int count);
    bool readTablesGHI(MenuBinStream &in, const Counts &counts);

    bool appendItemXml(QString *xml, quint16 index, int indentation, int reserve) const;
    QString itemLine(const MenuBinNode &node, int indentation) const;

    QStringList m_fbFilter;
    QHash<QString, QString> m_cardTypes;
    QVector<MenuBinStringSet> m_stringSets;
    QHash<int, QVector<TableBItem>> m_tableB;
    QVector<TableCEntry> m_tableC;
    QVector<TableDEntry> m_tableD;
    QVector<TableEEntry> m_tableE;
    QVector<MenuBinNode> m_nodeTable;
    QVector<QPair<quint32, quint16>> m_tableG;
    QVector<quint16> m_tableGThird;
    QVector<quint16> m_tableH;
    QVector<quint32> m_tableI;
};

#endif // MENUREADER_H
