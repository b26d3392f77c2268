/*
 * Walks the menu graph from a root and calls a visitor when a folder or page opens and when it
 * closes. A node is written only if a page can be reached from it without crossing the current
 * path. The constructor does the lasting work: it gives roles, links children, groups nodes into
 * strongly connected components and drops children that lead to no page. walk then has to search
 * only within cycles, and keeps the outcomes as findings tied to a node on the path. Path state
 * and search buffers are members, so one object can run one walk at a time.
 */
#include "Simulator/MenuParser/MenuWalker.h"

#include "Simulator/MenuParser/MenuReader.h"

MenuWalker::MenuWalker(const MenuReader &reader, quint16 root)
    : m_root(root)
    , m_roles(reader.nodeTable().size(), Unwritten)
    , m_components(reader.nodeTable().size(), -1)
    , m_runDepth(reader.nodeTable().size(), -1)
    , m_runState(reader.nodeTable().size(), 0)
    , m_findings(reader.nodeTable().size())
    , m_marks(reader.nodeTable().size(), 0)
    , m_cameFrom(reader.nodeTable().size(), 0)
    , m_passed(reader.nodeTable().size(), 0)
    , m_pending(reader.nodeTable().size(), 0)
{
    // Hidden nodes and values stay Unwritten. Visibility is read here once, so it must be settled
    // before the walker is built.
    for (const MenuBinNode &node : reader.nodeTable()) {
        if (node.visible && !MenuBinFormat::isValueKind(node.kind))
            m_roles[int(node.index)] = reader.hasValueChildren(quint16(node.index)) ? Page : Folder;
    }
    // All roles must be set by now, since a child may stand later in the table than its parent.
    linkChildren(reader);
    if (isNode(m_root)) {
        findComponents();
        dropUnproductive();
    }
    // One counter per component, so their number must be final; it is zero when the root cannot be
    // written.
    m_pathCount.fill(0, m_productive.size());
}

MenuWalker::Result MenuWalker::walk(int indentation, qint64 maxSteps, const Visitor &visit)
{
    // A root from which no page can be reached ends the walk without a single visit. isNode comes
    // first because other nodes have no component to look up.
    if (!isNode(m_root) || !m_productive.at(m_components.at(m_root)))
        return Finished;
    // Findings, marks and stamp are reset together: an old mark could otherwise equal a new stamp
    // and hide a node from a search.
    m_findings.fill(Finding());
    m_marks.fill(0);
    m_stamp = 0;
    // Runs of one node use the names 1 to 65536 at most, node number plus one, so longer runs
    // count from 65537 and never share a name with them.
    m_nextState = MenuBinFormat::MaxNodes + 2;
    m_steps = 0;

    struct Frame
    {
        quint16 index;
        int indentation;
        int next;
    };
    QVector<Frame> frames;
    auto open = [&](quint16 index, int depth) {
        frames.append({index, depth, firstChild(index)});
        enter(index);
        return visit(index, depth, true);
    };

    Result result = open(m_root, indentation) ? Finished : Stopped;
    while (result == Finished && !frames.isEmpty()) {
        // A copy, because open may append to frames and move them; the position is advanced in the
        // stack itself.
        const Frame frame = frames.last();
        if (frame.next < endChild(frame.index)) {
            const quint16 child = m_children.at(frames.last().next++);
            // The steps are compared after each child, so a single search may pass the limit
            // before the walk stops.
            if (isWritten(child, frame.index) && !open(child, frame.indentation + 4))
                result = Stopped;
            else if (m_steps > maxSteps)
                result = OutOfSteps;
            continue;
        }
        frames.removeLast();
        leave(frame.index);
        if (!visit(frame.index, frame.indentation, false))
            result = Stopped;
    }
    // After an early stop the nodes still open must leave the path, or their counters would spoil
    // the next walk. The visitor gets no closing call for them.
    for (const Frame &frame : qAsConst(frames))
        leave(frame.index);
    return result;
}

bool MenuWalker::isNode(quint16 index) const
{
    return index < m_roles.size() && m_roles.at(index) != Unwritten;
}

// Only a folder's children are walked, and of them only nodes that can be written.
void MenuWalker::linkChildren(const MenuReader &reader)
{
    const QVector<MenuBinNode> &nodes = reader.nodeTable();
    // Child lists lie end to end in m_children, and entry i + 1 ends the list of node i. Lists of
    // 2, 0 and 3 children give 0, 2, 2, 5; the extra last entry closes the last list.
    m_firstChild.reserve(nodes.size() + 1);
    for (int i = 0; i < nodes.size(); ++i) {
        m_firstChild.append(m_children.size());
        if (m_roles.at(i) != Folder)
            continue;
        for (const quint16 child : nodes.at(i).children) {
            if (isNode(child))
                m_children.append(child);
        }
    }
    m_firstChild.append(m_children.size());
}

// Tarjan's algorithm with an explicit stack. Components close in reverse
// topological order, so every component a closing one points to is complete.
void MenuWalker::findComponents()
{
    const int count = m_roles.size();
    QVector<int> order(count, -1);
    QVector<int> low(count, 0);
    QVector<bool> onStack(count, false);
    QVector<quint16> stack;
    struct Frame
    {
        quint16 index;
        int next;
    };
    QVector<Frame> frames;
    int counter = 0;
    auto open = [&](quint16 index) {
        order[index] = low[index] = counter++;
        stack.append(index);
        onStack[index] = true;
        frames.append({index, firstChild(index)});
    };

    open(m_root);
    while (!frames.isEmpty()) {
        Frame &frame = frames.last();
        // Copied because open may move the frames, after which the reference must not be used.
        const quint16 index = frame.index;
        if (frame.next < endChild(index)) {
            const quint16 child = m_children.at(frame.next++);
            // An unvisited child is opened and one still on the stack lowers `low`. A child
            // already closed belongs to another component and is passed over.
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
        // Equality marks the first node met of a component. With A to B, B to C and C back to B,
        // the orders are 0, 1, 2; C and B both get low 1, so B closes with C, and A closes alone
        // after them.
        if (low.at(index) == order.at(index))
            closeComponent(index, stack, onStack);
    }
}

void MenuWalker::closeComponent(quint16 head, QVector<quint16> &stack, QVector<bool> &onStack)
{
    const int component = m_productive.size();
    const int first = stack.lastIndexOf(head);
    // Every member needs its number before the next loop, which tells inner links from outgoing
    // ones by it.
    for (int i = first; i < stack.size(); ++i) {
        m_components[stack.at(i)] = component;
        onStack[stack.at(i)] = false;
    }
    bool productive = false;
    for (int i = first; i < stack.size() && !productive; ++i) {
        const quint16 member = stack.at(i);
        if (m_roles.at(member) == Page)
            productive = true;
        for (int j = firstChild(member); j < endChild(member); ++j) {
            const int target = m_components.at(m_children.at(j));
            if (target != component && m_productive.at(target))
                productive = true;
        }
    }
    // The position in this list is the component's number, so exactly one entry is added per
    // component.
    m_productive.append(productive);
    stack.resize(first);
}

// Children in components from which no page can be reached are never written.
void MenuWalker::dropUnproductive()
{
    // The lists are packed in place. `kept` never overtakes j, so no child is overwritten before
    // it is read, and the end of a list is fetched before the next round replaces it.
    int kept = 0;
    for (int i = 0; i + 1 < m_firstChild.size(); ++i) {
        const int first = m_firstChild.at(i);
        const int end = m_firstChild.at(i + 1);
        m_firstChild[i] = kept;
        for (int j = first; j < end; ++j) {
            // -1 belongs to children the root does not reach.
            const int component = m_components.at(m_children.at(j));
            if (component >= 0 && m_productive.at(component))
                m_children[kept++] = m_children.at(j);
        }
    }
    m_firstChild.last() = kept;
    m_children.resize(kept);
}

// A run of one node is named by the node, so that it is the same run
// whenever the walk comes back to it; longer runs get a new name each time.
// Names start at 1, for a finding of 0 is none.
void MenuWalker::enter(quint16 index)
{
    // The number of nodes of this component already on the path, which is also the node's place in
    // the run.
    const int depth = m_pathCount[m_components.at(index)]++;
    m_runDepth[index] = depth;
    m_runState[index] = depth == 0 ? quint32(index) + 1 : m_nextState++;
}

void MenuWalker::leave(quint16 index)
{
    --m_pathCount[m_components.at(index)];
    // The run's name stays behind in m_runState, so known has to ask whether the anchor is on the
    // path as well.
    m_runDepth[index] = -1;
}

// Children in other components are written: none of them is on the path.
bool MenuWalker::isWritten(quint16 child, quint16 parent)
{
    // dropUnproductive has left only children with a page in reach, so no search is needed. Menus
    // without cycles always return here and spend no steps.
    if (m_pathCount.at(m_components.at(child)) == 0)
        return true;
    ++m_steps;
    // Writing a node below itself would never end.
    if (onPath(child))
        return false;
    bool reachesPage = false;
    return known(child, parent, &reachesPage) ? reachesPage : search(child, parent);
}

// The parent ends the run of the component searched.
bool MenuWalker::known(quint16 index, quint16 parent, bool *reachesPage) const
{
    const Finding &finding = m_findings.at(index);
    // A finding holds while its anchor is on the path in the same run. "No way" outlasts a growing
    // path, which can only block more. A way found may be blocked by nodes added later, so it
    // counts only while its anchor is the current parent.
    if (finding.run == 0 || !onPath(finding.anchor) || m_runState.at(finding.anchor) != finding.run
        || (finding.reachesPage && finding.anchor != parent))
        return false;
    *reachesPage = finding.reachesPage;
    return true;
}

// Searches the component of `from` for a way to a page that avoids the path,
// passing over nodes known to have none. This loop is where a tangled menu
// spends its time.
bool MenuWalker::search(quint16 from, quint16 parent)
{
    // Plain pointers keep the hot loop short; none of these vectors may be resized while they are
    // in use.
    const int *firstChild = m_firstChild.constData();
    const quint16 *children = m_children.constData();
    const int *components = m_components.constData();
    const int *runDepth = m_runDepth.constData();
    quint32 *marks = m_marks.data();
    quint16 *cameFrom = m_cameFrom.data();
    quint16 *passed = m_passed.data();
    quint16 *pending = m_pending.data();
    const int component = components[from];
    // A new stamp per search makes all older marks void without clearing them.
    const quint32 stamp = ++m_stamp;
    quint16 anchor = parent;
    int anchorDepth = -1;
    // Keeps the deepest path node that blocked the search. If only the first node of the path was
    // met, the failure holds until that one leaves, however often the deeper ones change.
    auto deepen = [&](quint16 pathNode) {
        if (runDepth[pathNode] > anchorDepth) {
            anchor = pathNode;
            anchorDepth = runDepth[pathNode];
        }
    };
    int pendingCount = 0;
    m_passedCount = 0;
    marks[from] = stamp;
    passed[m_passedCount++] = from;
    pending[pendingCount++] = from;
    while (pendingCount > 0) {
        const quint16 index = pending[--pendingCount];
        const int end = firstChild[index + 1];
        m_steps += end - firstChild[index];
        for (int i = firstChild[index]; i < end; ++i) {
            const quint16 child = children[i];
            // Pages have no linked children and so form components of their own; leaving this
            // component is the only way to one. Any child that leaves it will do, as the
            // unproductive ones are gone.
            if (components[child] != component) {
                rememberWay(from, index, parent);
                return true;
            }
            if (runDepth[child] >= 0) {
                deepen(child);
                continue;
            }
            if (marks[child] == stamp)
                continue;
            // Marked before the lookup, so each node enters the buffers at most once and they
            // cannot overflow.
            marks[child] = stamp;
            bool reachesPage = false;
            if (!known(child, parent, &reachesPage)) {
                cameFrom[child] = index;
                passed[m_passedCount++] = child;
                pending[pendingCount++] = child;
            } else if (reachesPage) {
                rememberWay(from, index, parent);
                return true;
            } else {
                // The child's failure rests on its own anchor, so this search depends on that node
                // too.
                deepen(m_findings.at(child).anchor);
            }
        }
    }
    // Everything within reach was tried, so the failure holds for each node passed, not just for
    // `from`.
    rememberNoWay(anchor);
    return false;
}

void MenuWalker::rememberWay(quint16 from, quint16 last, quint16 parent)
{
    const Finding finding{m_runState.at(parent), parent, true};
    // Follows the way back to its start. If the search went 7, 9, 12 and left the component from
    // 12, the nodes 12, 9 and 7 get the finding. The test for `from` comes before the step, as the
    // start has no predecessor in this search.
    for (quint16 index = last;; index = m_cameFrom.at(index)) {
        m_findings[index] = finding;
        if (index == from)
            return;
    }
}

void MenuWalker::rememberNoWay(quint16 anchor)
{
    const Finding finding{m_runState.at(anchor), anchor, false};
    Finding *findings = m_findings.data();
    // Uses the list left by the search just ended, so it must run before another one starts.
    for (int i = 0; i < m_passedCount; ++i)
        findings[m_passed.at(i)] = finding;
}
