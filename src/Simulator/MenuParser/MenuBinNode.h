#ifndef MENUBINNODE_H
#define MENUBINNODE_H

#include <QVector>

// One entry of the node table of a binary menu file. The writer of menu
// files writes the fields up to the child list; index and visible are the
// reader's.
struct MenuBinNode
{
    quint8 kind = 0; // see MenuBinFormat::Kind
    quint32 nameId = 0;
    quint16 fbIndex = 0; // bit 15 is not part of the string number
    quint32 aux1 = 0;
    quint32 helpId = 0;
    quint32 aux2 = 0;
    quint16 aux3 = 0;
    quint32 index = 0; // position in the node table
    quint8 childCount = 0; // as read, also for kinds without a child list;
        // the writer counts a non-empty child list instead
    QVector<quint16> children;
    bool visible = false;
};

#endif // MENUBINNODE_H
