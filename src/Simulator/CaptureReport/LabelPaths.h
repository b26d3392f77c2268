#ifndef LABELPATHS_H
#define LABELPATHS_H

#include <QPair>
#include <QString>
#include <QVector>

class LabelResolver;
struct MenuNode;

// The way to a menu item as its labels from the top item down, joined, so
// that a line or a row names where a page stands. Items are asked for in
// the order of Capture::items(), each after its parent: only the way to the
// last item is held, so a deep menu costs its depth, not its size.
class LabelPaths
{
public:
    explicit LabelPaths(const LabelResolver &labels);

    static QString separator();
    QString pathOf(const MenuNode *item);

private:
    const LabelResolver &m_labels;
    QVector<QPair<const MenuNode *, QString>> m_way;
};

#endif // LABELPATHS_H
