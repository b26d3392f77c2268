#ifndef MENUREADER_H
#define MENUREADER_H

#include "Simulator/MenuParser/MenuBinFormat.h"
#include "Simulator/MenuParser/MenuBinNode.h"
#include "Simulator/MenuParser/MenuBinStringSet.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class MenuBinStream;

// The content of one binary menu file, and its menu XML.
class MenuReader
{
public:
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

    const QStringList &fbFilter() const { return m_fbFilter; }
    const QHash<QString, QString> &cardTypes() const { return m_cardTypes; }
    const QVector<MenuBinStringSet> &stringSets() const { return m_stringSets; }
    const QHash<int, QVector<MenuBinFormat::TableBItem>> &tableB() const { return m_tableB; }
    const QVector<MenuBinFormat::TableCEntry> &tableC() const { return m_tableC; }
    const QVector<MenuBinFormat::TableDEntry> &tableD() const { return m_tableD; }
    const QVector<MenuBinFormat::TableEEntry> &tableE() const { return m_tableE; }
    const QVector<MenuBinNode> &nodeTable() const { return m_nodeTable; }
    const QVector<MenuBinFormat::TableGEntry> &tableG() const { return m_tableG; }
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
    QHash<int, QVector<MenuBinFormat::TableBItem>> m_tableB;
    QVector<MenuBinFormat::TableCEntry> m_tableC;
    QVector<MenuBinFormat::TableDEntry> m_tableD;
    QVector<MenuBinFormat::TableEEntry> m_tableE;
    QVector<MenuBinNode> m_nodeTable;
    QVector<MenuBinFormat::TableGEntry> m_tableG;
    QVector<quint16> m_tableH;
    QVector<quint32> m_tableI;
};

#endif // MENUREADER_H
