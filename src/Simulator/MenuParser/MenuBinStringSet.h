#ifndef MENUBINSTRINGSET_H
#define MENUBINSTRINGSET_H

#include <QByteArray>
#include <QVector>

// One entry of table A with the strings that belong to it.
struct MenuBinStringSet
{
    quint8 id = 0;
    quint32 word1 = 0;
    quint32 word2 = 0;
    QVector<QByteArray> strings;
};

#endif // MENUBINSTRINGSET_H
