/*
 * Builds an item's path from its parent's stored path, kept on a stack that shrinks when the walk
 * leaves a branch.
 */
#include "Simulator/CaptureReport/LabelPaths.h"

#include "Models/MenuSaxHandler.h"
#include "Simulator/CaptureReport/LabelResolver.h"

LabelPaths::LabelPaths(const LabelResolver &labels)
    : m_labels(labels)
{
}

QString LabelPaths::separator()
{
    return QStringLiteral(" > ");
}

QString LabelPaths::pathOf(const MenuNode *item)
{
    // Pops to the item or its parent: after A > B, A's next child C finds A last and gives A > C.
    while (!m_way.isEmpty() && m_way.last().first != item->parent && m_way.last().first != item)
        m_way.removeLast();
    if (!m_way.isEmpty() && m_way.last().first == item)
        return m_way.last().second;
    const QString label = m_labels.resolve(item->name).text;
    m_way.append(qMakePair(item, m_way.isEmpty() ? label : m_way.last().second + separator() + label));
    return m_way.last().second;
}
