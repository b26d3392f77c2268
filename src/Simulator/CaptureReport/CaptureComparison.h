#ifndef CAPTURECOMPARISON_H
#define CAPTURECOMPARISON_H

#include "Simulator/CaptureReport/DocumentComparison.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class Capture;
struct MenuNode;

// What changed from one capture of a device to a later one: menu items and
// pages added or removed, and the changes of every page and list that both
// hold. Only the changes are kept, so both captures' pages are read once
// each, one at a time.
class CaptureComparison
{
public:
    // How the element of a change is shown, in the capture it is from: its
    // label, and the unit its values are in; either may be empty.
    struct ElementText
    {
        QString label;
        QString unit;
    };

    // A page or list, its label, the way to it and its file.
    struct Document
    {
        QString title;
        // The labels from the top item down, joined; of a list, its title.
        QString path;
        QString file;
        // Why it was not compared, of both captures and of each; empty when
        // it was.
        QString problem;
        QString oldProblem;
        QString newProblem;
        QVector<DocumentComparison::Change> changes;
        // Of the element of each change.
        QVector<ElementText> elementTexts;
        // The old elements of the removals, in the order of their changes.
        QVector<CaptureDocument::Element> removedElements;
    };

    struct Item
    {
        // The labels from the top item down, joined.
        QString path;
        QString key;
    };

    enum Mark { Unchanged, Added, Changed, HoldsChanges };

    CaptureComparison(const Capture &before, const Capture &after);

    const Capture &before() const;
    const Capture &after() const;

    // Pages and lists with changes or not compared, in the order of the new capture.
    const QVector<Document> &documents() const;
    // The changes of a file of the new capture, or nullptr.
    const Document *changesOf(const QString &file) const;
    const QVector<Item> &addedItems() const;
    const QVector<Item> &removedItems() const;
    const QVector<Document> &addedPages() const;
    const QVector<Document> &removedPages() const;
    // How an item of the new capture differs: added, its page changed, or
    // changes below it.
    Mark mark(const MenuNode *item) const;
    // Nothing changed and everything was compared.
    bool isEmpty() const;
    // Whether something changed, whatever could not be compared.
    bool hasChanges() const;
    // What of either capture could not be read, one line each: the
    // comparison is not whole without it.
    QStringList problems() const;

private:
    struct ItemIndex;

    void compareItems(const ItemIndex &before, const ItemIndex &after);
    void comparePages(const ItemIndex &oldItems, const ItemIndex &newItems);
    void compareLists();
    void compareDocument(Document document);
    void markWithAncestors(const MenuNode *item, Mark mark);

    const Capture &m_before;
    const Capture &m_after;
    QVector<Document> m_documents;
    QHash<QString, int> m_documentIndex;
    QVector<Item> m_addedItems;
    QVector<Item> m_removedItems;
    QVector<Document> m_addedPages;
    QVector<Document> m_removedPages;
    QHash<const MenuNode *, Mark> m_marks;
    bool m_changed = false;
};

#endif // CAPTURECOMPARISON_H
