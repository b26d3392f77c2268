#include "Simulator/CaptureReport/CaptureComparison.h"

#include "Models/MenuSaxHandler.h"
#include "Simulator/CaptureReport/Capture.h"
#include "Simulator/CaptureReport/LabelResolver.h"

#include <QPair>

namespace {

const QString pathSeparator = QStringLiteral(" > ");

// The items of a capture by what makes an item the same in another capture:
// the names and page URLs on its way from the top, and its place among
// siblings of the same name and URL.
struct ItemIndex
{
    explicit ItemIndex(const Capture &capture);

    QVector<QPair<QString, const MenuNode *>> ordered;
    QHash<QString, const MenuNode *> byIdentity;
    QHash<const MenuNode *, QString> labelPaths;
};

ItemIndex::ItemIndex(const Capture &capture)
{
    QHash<const MenuNode *, QString> identities;
    const MenuNode *top = capture.menu();
    identities.insert(top, top->name + QLatin1Char('\x1f') + top->url);
    labelPaths.insert(top, capture.labels().resolve(top->name).text);
    for (const MenuNode *item : capture.items()) {
        const QString identity = identities.value(item);
        ordered.append(qMakePair(identity, item));
        byIdentity.insert(identity, item);
        QHash<QString, int> siblings;
        for (const MenuNode *child : item->children) {
            const QString own = child->name + QLatin1Char('\x1f') + child->url;
            const int occurrence = ++siblings[own];
            identities.insert(child,
                              identity + QLatin1Char('\x1e') + own + QLatin1Char('\x1f') + QString::number(occurrence));
            labelPaths.insert(child,
                              labelPaths.value(item) + pathSeparator + capture.labels().resolve(child->name).text);
        }
    }
}

// The page files of a capture in menu order, each with the label of the
// first item that names it.
QVector<QPair<QString, QString>> pagesOf(const Capture &capture)
{
    QVector<QPair<QString, QString>> pages;
    QSet<QString> seen;
    for (const MenuNode *item : capture.items()) {
        const QString file = Capture::pageFile(item);
        if (!file.isEmpty() && !seen.contains(file)) {
            seen.insert(file);
            pages.append(qMakePair(file, capture.labels().resolve(item->name).text));
        }
    }
    return pages;
}

// An element is known by the first of its values that holds a text key.
QString elementLabel(const CaptureDocument::Element &element, const LabelResolver &labels)
{
    for (const CaptureDocument::Attribute &attribute : element.attributes) {
        const LabelResolver::Label label = labels.resolve(attribute.value);
        if (label.hasKeys())
            return label.text;
    }
    return QString();
}

QString notComparedReason(const CaptureDocument &before, const CaptureDocument &after)
{
    QStringList reasons;
    if (!before.isRead())
        reasons.append(QStringLiteral("old capture: ") + before.problem);
    if (!after.isRead())
        reasons.append(QStringLiteral("new capture: ") + after.problem);
    return reasons.join(QStringLiteral("; "));
}

} // namespace

CaptureComparison::CaptureComparison(const Capture &before, const Capture &after)
    : m_before(before)
    , m_after(after)
{
    compareItems();
    comparePages();
    compareLists();
}

const Capture &CaptureComparison::before() const
{
    return m_before;
}

const Capture &CaptureComparison::after() const
{
    return m_after;
}

const QVector<CaptureComparison::Document> &CaptureComparison::documents() const
{
    return m_documents;
}

const CaptureComparison::Document *CaptureComparison::changesOf(const QString &file) const
{
    const auto it = m_documentIndex.constFind(file);
    return it == m_documentIndex.constEnd() ? nullptr : &m_documents.at(it.value());
}

const QVector<CaptureComparison::Item> &CaptureComparison::addedItems() const
{
    return m_addedItems;
}

const QVector<CaptureComparison::Item> &CaptureComparison::removedItems() const
{
    return m_removedItems;
}

const QVector<CaptureComparison::Document> &CaptureComparison::addedPages() const
{
    return m_addedPages;
}

const QVector<CaptureComparison::Document> &CaptureComparison::removedPages() const
{
    return m_removedPages;
}

CaptureComparison::Mark CaptureComparison::mark(const MenuNode *item) const
{
    return m_marks.value(item, Unchanged);
}

bool CaptureComparison::isEmpty() const
{
    return m_documents.isEmpty() && m_addedItems.isEmpty() && m_removedItems.isEmpty() && m_addedPages.isEmpty()
        && m_removedPages.isEmpty();
}

void CaptureComparison::compareItems()
{
    const ItemIndex before(m_before);
    const ItemIndex after(m_after);
    for (const auto &item : after.ordered) {
        if (!before.byIdentity.contains(item.first)) {
            m_addedItems.append({after.labelPaths.value(item.second), item.second->name});
            markWithAncestors(item.second, Added);
        }
    }
    for (const auto &item : before.ordered) {
        if (!after.byIdentity.contains(item.first))
            m_removedItems.append({before.labelPaths.value(item.second), item.second->name});
    }
}

void CaptureComparison::comparePages()
{
    const auto before = pagesOf(m_before);
    const auto after = pagesOf(m_after);
    QSet<QString> oldFiles;
    for (const auto &page : before)
        oldFiles.insert(page.first);
    QSet<QString> newFiles;
    for (const auto &page : after) {
        newFiles.insert(page.first);
        if (oldFiles.contains(page.first))
            compareDocument(page.second, page.first);
        else
            m_addedPages.append({page.second, page.first, QString(), {}, {}, {}});
    }
    for (const auto &page : before) {
        if (!newFiles.contains(page.first))
            m_removedPages.append({page.second, page.first, QString(), {}, {}, {}});
    }
    for (const MenuNode *item : m_after.items()) {
        const Document *changes = changesOf(Capture::pageFile(item));
        if (changes && !changes->changes.isEmpty())
            markWithAncestors(item, Changed);
    }
}

void CaptureComparison::compareLists()
{
    for (int list = 0; list < Capture::ListCount; ++list)
        compareDocument(Capture::listTitle(Capture::List(list)), Capture::listFile(Capture::List(list)));
}

void CaptureComparison::compareDocument(const QString &title, const QString &file)
{
    const CaptureDocument before = m_before.document(file);
    const CaptureDocument after = m_after.document(file);
    Document document{title, file, notComparedReason(before, after), {}, {}, {}};
    if (document.problem.isEmpty())
        document.changes = DocumentComparison::compare(before, after);
    if (document.problem.isEmpty() && document.changes.isEmpty())
        return;
    // The changes of an element follow each other: its label is found once.
    int labelled = -1;
    QString label;
    for (const DocumentComparison::Change &change : qAsConst(document.changes)) {
        if (change.kind == DocumentComparison::Change::ElementRemoved) {
            const CaptureDocument::Element &element = before.elements.at(change.oldElement);
            document.elementLabels.append(elementLabel(element, m_before.labels()));
            document.removedElements.append(element);
            continue;
        }
        if (change.newElement != labelled) {
            labelled = change.newElement;
            label = elementLabel(after.elements.at(labelled), m_after.labels());
        }
        document.elementLabels.append(label);
    }
    m_documentIndex.insert(file, m_documents.size());
    m_documents.append(document);
}

void CaptureComparison::markWithAncestors(const MenuNode *item, Mark mark)
{
    // An item that is new says so, whatever else changed on its page.
    if (m_marks.value(item, Unchanged) != Added)
        m_marks.insert(item, mark);
    for (const MenuNode *parent = item->parent; parent; parent = parent->parent) {
        if (m_marks.value(parent, Unchanged) != Unchanged)
            return;
        m_marks.insert(parent, HoldsChanges);
    }
}
