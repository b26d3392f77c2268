#ifndef MENUWALKER_H
#define MENUWALKER_H

#include "Simulator/MenuParser/MenuBinNode.h"

#include <QVector>

#include <functional>

class MenuReader;

// Walks the written nodes of a menu tree in document order, with its own
// stack so that deep menus cannot exhaust the call stack.
//
// A node already on the current path is not entered again; a node listed
// under several parents is walked under each of them. Only nodes that will
// be written are entered: a folder is written when a page can be reached
// from it without passing a node of the current path. Strongly connected
// components of the menu graph make that test cheap: outside a component
// that holds a node of the path, it does not depend on the path at all.
class MenuWalker
{
public:
    // Called when a written node opens and when it closes; false stops the walk.
    using Visitor = std::function<bool(quint16 index, int indentation, bool opening)>;

    MenuWalker(const MenuReader &reader, quint16 root);

    // False when the visitor stopped the walk.
    bool walk(int indentation, const Visitor &visit);

private:
    enum Role : quint8 { Unwritten, Folder, Page };

    const QVector<quint16> &childrenOf(quint16 index) const;
    bool isNode(quint16 index) const;
    bool isWritten(quint16 index) const;
    bool reachesPage(quint16 from) const;
    void findComponents();
    void closeComponent(quint16 head, QVector<quint16> &stack, QVector<bool> &onStack);
    void setOnPath(quint16 index, bool onPath);

    const QVector<MenuBinNode> &m_nodes;
    const quint16 m_root;
    QVector<Role> m_roles;
    QVector<int> m_components;
    QVector<bool> m_productive;     // per component: a page can be reached
    QVector<bool> m_onPath;
    QVector<int> m_pathCount;       // per component: nodes on the current path
    mutable QVector<quint32> m_marks;
    mutable quint32 m_stamp = 0;
};

#endif // MENUWALKER_H
