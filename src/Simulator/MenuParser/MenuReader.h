#ifndef MENUREADER_H
#define MENUREADER_H

#include "Simulator/MenuParser/MenuBinFormat.h"
#include "Simulator/MenuParser/MenuBinNode.h"
#include "Simulator/MenuParser/MenuBinStringSet.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class MenuBinStream;

// The content of one binary menu file, and its menu XML.
class MenuReader
{
public:
    // Most bytes a menu file may have: the counts bound every table to about
    // 121 MB together, the rest is room for strings, which carry no length.
    static constexpr qint64 MaxFileSize = qint64(1) << 30;
    // Most bytes the items of the menu XML may take: a round figure below
    // what one QString could hold, kept now that the XML goes out in pieces.
    static constexpr qint64 MaxXmlSize = 1000 * 1000 * 1000;
    // Most steps the walk may spend on deciding which nodes of cycles are
    // written, about two seconds' work; menus without cycles take none.
    static constexpr qint64 MaxCycleSteps = 200 * 1000 * 1000;

    enum XmlResult {
        XmlWritten,
        XmlTooLarge, // nothing written
        XmlTooTangled, // more than the cycle steps; nothing written
        XmlSinkFailed,
    };
    // Takes the XML piece by piece; false when it could not take a piece.
    using XmlSink = std::function<bool(const char *data, int size)>;

    MenuReader();

    bool parseData(const QByteArray &data);
    // Why the last parseData stopped short, in a user's words; empty when it
    // read the whole file.
    QString damage() const { return m_damage; }

    QString stringAt(int index) const;
    bool hasValueChildren(quint16 index) const;
    void updateVisibility(quint16 index);

    void setFbNames(const QStringList &names);
    // Bounds for the XML below, MaxXmlSize and MaxCycleSteps unless lowered.
    void setXmlLimits(qint64 size, qint64 cycleSteps);
    qint64 xmlSizeLimit() const { return m_xmlSizeLimit; }
    qint64 cycleStepLimit() const { return m_cycleStepLimit; }

    // The whole document in UTF-8, empty when the node table is. Only when the
    // items fit the limits is anything handed to the sink.
    XmlResult writeXml(const XmlSink &sink) const;
    QByteArray toXml(XmlResult *result = nullptr) const;
    QByteArray itemXml(quint16 index, int indentation, XmlResult *result = nullptr) const;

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

    bool readTables(MenuBinStream &in, int *refusedKind);
    static bool readCounts(MenuBinStream &in, Counts *counts);
    bool readStringSets(MenuBinStream &in, const Counts &counts);
    bool readTableB(MenuBinStream &in, int count);
    bool readTablesCDE(MenuBinStream &in, const Counts &counts);
    bool readNodes(MenuBinStream &in, int count, int *refusedKind);
    bool readTablesGHI(MenuBinStream &in, const Counts &counts);

    bool isVisibleName(int number, const QSet<QString> &filter, QVector<qint8> *decided) const;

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
    QString m_damage;
    qint64 m_xmlSizeLimit = MaxXmlSize;
    qint64 m_cycleStepLimit = MaxCycleSteps;
};

#endif // MENUREADER_H
