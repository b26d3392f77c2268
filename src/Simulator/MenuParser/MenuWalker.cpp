#include "Simulator/MenuParser/MenuWalker.h"

#include "Simulator/MenuParser/MenuReader.h"

MenuWalker::MenuWalker(const MenuReader &reader, quint16 root)
    : m_nodes(reader.nodeTable())
    , m_root(root)
    , m_roles(m_nodes.size(), Unwritten)
    , m_components(m_nodes.size(), -1)
    , m_onPath(m_nodes.size(), false)
    , m_marks(m_nodes.size(), 0)
{
    for (const MenuBinNode &node : m_nodes) {
        if (node.visible && !MenuBinFormat::isValueKind(node.kind))
            m_roles[int(node.index)] = reader.hasValueChildren(quint16(node.index)) ? Page : Folder;
    }
    if (isNode(m_root))
        findComponents();
    m_pathCount.fill(0, m_productive.size());
}

bool MenuWalker::walk(int indentation, const Visitor &visit)
{
    if (!isNode(m_root) || !m_productive.at(m_components.at(m_root)))
        return true;

    struct Frame {
        quint16 index;
        int indentation;
        int next;
    };
    QVector<Frame> frames;
    auto open = [&](quint16 index, int depth) {
        frames.append({index, depth, 0});
        setOnPath(index, true);
        return visit(index, depth, true);
    };

    bool going = open(m_root, indentation);
    while (going && !frames.isEmpty()) {
        Frame &frame = frames.last();
        const QVector<quint16> &children = childrenOf(frame.index);
        if (frame.next < children.size()) {
            const quint16 child = children.at(frame.next++);
            if (isWritten(child))
                going = open(child, frame.indentation + 4);
            continue;
        }
        const Frame done = frames.takeLast();
        setOnPath(done.index, false);
        going = visit(done.index, done.indentation, false);
    }
    for (const Frame &frame : qAsConst(frames))
        setOnPath(frame.index, false);
    return going;
}

const QVector<quint16> &MenuWalker::childrenOf(quint16 index) const
{
    static const QVector<quint16> none;
    return m_roles.at(index) == Folder ? m_nodes.at(index).children : none;
}

bool MenuWalker::isNode(quint16 index) const
{
    return index < m_roles.size() && m_roles.at(index) != Unwritten;
}

bool MenuWalker::isWritten(quint16 index) const
{
    if (!isNode(index) || m_onPath.at(index))
        return false;
    const int component = m_components.at(index);
    if (!m_productive.at(component))
        return false;
    return m_pathCount.at(component) == 0 || reachesPage(index);
}

// Searches the component of `from` for a way to a page that avoids the path.
bool MenuWalker::reachesPage(quint16 from) const
{
    const int component = m_components.at(from);
    ++m_stamp;
    m_marks[from] = m_stamp;
    QVector<quint16> pending{from};
    while (!pending.isEmpty()) {
        const quint16 index = pending.takeLast();
        if (m_roles.at(index) == Page)
            return true;
        for (const quint16 child : childrenOf(index)) {
            if (!isNode(child) || m_onPath.at(child) || m_marks.at(child) == m_stamp)
                continue;
            if (m_components.at(child) != component) {
                if (m_productive.at(m_components.at(child)))
                    return true;
                continue;
            }
            m_marks[child] = m_stamp;
            pending.append(child);
        }
    }
    return false;
}

// Tarjan's algorithm with an explicit stack. Components close in reverse
// topological order, so every component a closing one points to is complete.
void MenuWalker::findComponents()
{
    const int count = m_nodes.size();
    QVector<int> order(count, -1);
    QVector<int> low(count, 0);
    QVector<bool> onStack(count, false);
    QVector<quint16> stack;
    struct Frame {
        quint16 index;
        int next;
    };
    QVector<Frame> frames;
    int counter = 0;
    auto open = [&](quint16 index) {
        order[index] = low[index] = counter++;
        stack.append(index);
        onStack[index] = true;
        frames.append({index, 0});
    };

    open(m_root);
    while (!frames.isEmpty()) {
        Frame &frame = frames.last();
        const quint16 index = frame.index;
        const QVector<quint16> &children = childrenOf(index);
        if (frame.next < children.size()) {
            const quint16 child = children.at(frame.next++);
            if (!isNode(child))
                continue;
            if (order.at(child) < 0)
                open(child);
            else if (onStack.at(child))
                low[index] = qMin(low.at(index), order.at(child));
            continue;
        }
        frames.removeLast();
        if (!frames.isEmpty()) {
            const quint16 parent = frames.last().index;
            low[parent] = qMin(low.at(parent), low.at(index));
        }
        if (low.at(index) == order.at(index))
            closeComponent(index, stack, onStack);
    }
}

void MenuWalker::closeComponent(quint16 head, QVector<quint16> &stack, QVector<bool> &onStack)
{
    const int component = m_productive.size();
    const int first = stack.lastIndexOf(head);
    for (int i = first; i < stack.size(); ++i) {
        m_components[stack.at(i)] = component;
        onStack[stack.at(i)] = false;
    }
    bool productive = false;
    for (int i = first; i < stack.size() && !productive; ++i) {
        const quint16 member = stack.at(i);
        if (m_roles.at(member) == Page)
            productive = true;
        for (const quint16 child : childrenOf(member)) {
            if (isNode(child) && m_components.at(child) != component && m_productive.at(m_components.at(child)))
                productive = true;
        }
    }
    m_productive.append(productive);
    stack.resize(first);
}

void MenuWalker::setOnPath(quint16 index, bool onPath)
{
    m_onPath[index] = onPath;
    m_pathCount[m_components.at(index)] += onPath ? 1 : -1;
}
