#ifndef MENUWALKER_H
#define MENUWALKER_H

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
//
// Inside one, it depends on the component's part of the path only, which is
// one run of the path. A search remembers its finding for the nodes it
// passed, anchored at a node of that run: a way to a page holds while the
// run ends at the anchor, no way while the run still reaches through the
// anchor, the deepest path node that the search ran into. A run of one
// node is the same whenever the walk comes back to that node, so what was
// found below it holds for every occurrence.
class MenuWalker
{
public:
    // Called when a written node opens and when it closes; false stops the walk.
    using Visitor = std::function<bool(quint16 index, int indentation, bool opening)>;
    enum Result { Finished, Stopped, OutOfSteps };

    MenuWalker(const MenuReader &reader, quint16 root);

    // Steps are the checks and search moves inside components on the path;
    // past maxSteps the walk ends. Walks of one walker take the same steps.
    Result walk(int indentation, qint64 maxSteps, const Visitor &visit);

private:
    enum Role : quint8 { Unwritten, Folder, Page };
    struct Finding
    {
        quint32 run = 0; // the state of the anchor's run when found; 0 for none
        quint16 anchor = 0;
        bool reachesPage = false;
    };

    int firstChild(quint16 index) const { return m_firstChild.at(index); }
    int endChild(quint16 index) const { return m_firstChild.at(index + 1); }
    bool isNode(quint16 index) const;
    bool onPath(quint16 index) const { return m_runDepth.at(index) >= 0; }
    void linkChildren(const MenuReader &reader);
    void findComponents();
    void closeComponent(quint16 head, QVector<quint16> &stack, QVector<bool> &onStack);
    void dropUnproductive();

    void enter(quint16 index);
    void leave(quint16 index);
    bool isWritten(quint16 child, quint16 parent);
    bool known(quint16 index, quint16 parent, bool *reachesPage) const;
    bool search(quint16 from, quint16 parent);
    void rememberWay(quint16 from, quint16 last, quint16 parent);
    void rememberNoWay(quint16 anchor);

    const quint16 m_root;
    QVector<Role> m_roles;
    QVector<int> m_firstChild; // per node into m_children, and the end
    QVector<quint16> m_children; // the written candidates of all folders
    QVector<int> m_components;
    QVector<bool> m_productive; // per component: a page can be reached
    QVector<int> m_pathCount; // per component: nodes on the current path
    QVector<int> m_runDepth; // per node: its place in its run, -1 off the path
    QVector<quint32> m_runState; // per node on the path: its run up to it
    quint32 m_nextState = 0;
    QVector<Finding> m_findings;
    qint64 m_steps = 0;

    // Scratch of search(), a place per node in each: marks of the current
    // search, the node each was reached from, the nodes passed and those
    // still to be followed.
    QVector<quint32> m_marks;
    quint32 m_stamp = 0;
    QVector<quint16> m_cameFrom;
    QVector<quint16> m_passed;
    int m_passedCount = 0;
    QVector<quint16> m_pending;
};

#endif // MENUWALKER_H
