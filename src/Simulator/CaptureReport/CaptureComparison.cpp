/*
 * Compares two captures of a device and keeps the differences for report writers to read. The
 * constructor does all the comparing: it indexes the menu items of both captures by identity, then
 * goes through the items, the pages and the lists. Pages and lists share one comparison step,
 * which stores a document that has changes or could not be read and drops the others. Added items
 * are marked before changed pages, because a later mark does not replace Added. The object refers
 * to both captures and keys its marks by item pointers of the new one, so both must outlive it.
 */
#include "Simulator/CaptureReport/CaptureComparison.h"

#include "Models/MenuSaxHandler.h"
#include "Simulator/CaptureReport/Capture.h"
#include "Simulator/CaptureReport/LabelPaths.h"
#include "Simulator/CaptureReport/LabelResolver.h"
#include "Simulator/CaptureReport/ValueCues.h"

#include <QPair>

namespace {

// An element is known by the first of its values that holds a text key.
QString elementLabel(const CaptureDocument::Element &element, const LabelResolver &labels)
{
    for (const CaptureDocument::Attribute &attribute : element.attributes) {
        const LabelResolver::Label label = labels.resolve(attribute.value);
        if (label.hasKeys())
            return label.text;
    }
    // Null when no attribute value resolves to a text key; the element then has no label.
    return QString();
}

// Why a document was not compared, of each capture; empty where it was read.
void setProblems(CaptureComparison::Document *document, const CaptureDocument &before, const CaptureDocument &after)
{
    // The prefix keeps a reason from being empty, so a non-empty joined problem is a reliable sign
    // that the document was not compared. With neither side readable it becomes "old capture: X;
    // new capture: Y".
    QStringList reasons;
    if (!before.isRead()) {
        document->oldProblem = before.problem;
        reasons.append(QStringLiteral("old capture: ") + before.problem);
    }
    if (!after.isRead()) {
        document->newProblem = after.problem;
        reasons.append(QStringLiteral("new capture: ") + after.problem);
    }
    document->problem = reasons.join(QStringLiteral("; "));
}

// The labels must be those of the capture the element comes from, as the other capture may hold a
// different text for the same key.
CaptureComparison::ElementText elementText(const CaptureDocument::Element &element, const LabelResolver &labels)
{
    return {elementLabel(element, labels), labels.resolve(element.value(ValueCues::unitAttribute())).text};
}

} // namespace

// The items of a capture by what makes an item the same in another capture:
// the names and page URLs on its way from the top, and its place among
// siblings of the same name and URL.
struct CaptureComparison::ItemIndex
{
    explicit ItemIndex(const Capture &capture);
    // The page files in menu order, each with the label and the way of the
    // first item that names it.
    QVector<Document> pages(const Capture &capture) const;

    // In the order of Capture::items(), which becomes the order of the added and removed items.
    QVector<QPair<QString, const MenuNode *>> ordered;
    QHash<QString, const MenuNode *> byIdentity;
    // For display alone. Identities use the raw names, so an item whose label text changed is
    // still the same item.
    QHash<const MenuNode *, QString> labelPaths;
};

CaptureComparison::ItemIndex::ItemIndex(const Capture &capture)
{
    QHash<const MenuNode *, QString> identities;
    const MenuNode *top = capture.menu();
    // The top item has no siblings to count. A change of its name or URL alters the identity of
    // all items below it too, which are then reported as removed and added.
    identities.insert(top, top->name + QLatin1Char('\x1f') + top->url);
    LabelPaths paths(capture.labels());
    for (const MenuNode *item : capture.items()) {
        // The identity was stored when the parent was visited, so items() has to give parents
        // before their children; an item met too early would get an empty identity.
        const QString identity = identities.value(item);
        ordered.append(qMakePair(identity, item));
        byIdentity.insert(identity, item);
        labelPaths.insert(item, paths.pathOf(item));
        QHash<QString, int> siblings;
        for (const MenuNode *child : item->children) {
            const QString own = child->name + QLatin1Char('\x1f') + child->url;
            // Counts from 1 among siblings of equal name and URL. If one of two such siblings goes
            // away, the one left has number 1, so number 2 is reported as removed whichever of
            // them it was.
            const int occurrence = ++siblings[own];
            // 0x1e separates levels and 0x1f the parts of a level. Below a top item A with URL u,
            // the first child B with URL v gets A, 0x1f, u, 0x1e, B, 0x1f, v, 0x1f, 1.
            identities.insert(child,
                              identity + QLatin1Char('\x1e') + own + QLatin1Char('\x1f') + QString::number(occurrence));
        }
    }
}

QVector<CaptureComparison::Document> CaptureComparison::ItemIndex::pages(const Capture &capture) const
{
    QVector<Document> pages;
    QSet<QString> seen;
    for (const MenuNode *item : capture.items()) {
        const QString file = Capture::pageFile(item);
        // Several items can name one file: the first gives the page its title and path, later ones
        // are skipped, as are items without a page.
        if (!file.isEmpty() && !seen.contains(file)) {
            seen.insert(file);
            Document page;
            page.title = capture.labels().resolve(item->name).text;
            page.path = labelPaths.value(item);
            page.file = file;
            pages.append(page);
        }
    }
    return pages;
}

CaptureComparison::CaptureComparison(const Capture &before, const Capture &after)
    : m_before(before)
    , m_after(after)
{
    const ItemIndex oldItems(m_before);
    const ItemIndex newItems(m_after);
    compareItems(oldItems, newItems);
    comparePages(oldItems, newItems);
    // Last, so that the lists follow the pages in documents().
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

// The pointer leads into m_documents and holds until a document is appended, which happens during
// construction alone. A document that could not be compared is found as well, with no changes in
// it.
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

// Marks are kept for items of the new capture, so an item of the old one comes out as Unchanged.
CaptureComparison::Mark CaptureComparison::mark(const MenuNode *item) const
{
    return m_marks.value(item, Unchanged);
}

bool CaptureComparison::isEmpty() const
{
    // A document that could not be compared is stored without changes: it makes this false while
    // hasChanges() can be false too.
    return m_documents.isEmpty() && !hasChanges();
}

bool CaptureComparison::hasChanges() const
{
    return m_changed || !m_addedItems.isEmpty() || !m_removedItems.isEmpty() || !m_addedPages.isEmpty()
        || !m_removedPages.isEmpty();
}

QStringList CaptureComparison::problems() const
{
    QStringList problems;
    for (const QString &problem : m_before.problems())
        problems.append(QStringLiteral("old capture: ") + problem);
    for (const QString &problem : m_after.problems())
        problems.append(QStringLiteral("new capture: ") + problem);
    for (const Document &document : m_documents) {
        if (!document.problem.isEmpty())
            problems.append(QStringLiteral("%1 (%2): %3").arg(document.file, document.title, document.problem));
    }
    return problems;
}

void CaptureComparison::compareItems(const ItemIndex &before, const ItemIndex &after)
{
    // An item whose name, URL or parent's identity differs finds no match, so it counts as removed
    // and added, not as changed.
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

void CaptureComparison::comparePages(const ItemIndex &oldItems, const ItemIndex &newItems)
{
    const QVector<Document> before = oldItems.pages(m_before);
    const QVector<Document> after = newItems.pages(m_after);
    // Pages are matched by file alone. One that moved in the menu is still compared, under the
    // title and path it has in the new capture.
    QSet<QString> oldFiles;
    for (const Document &page : before)
        oldFiles.insert(page.file);
    QSet<QString> newFiles;
    for (const Document &page : after) {
        newFiles.insert(page.file);
        if (oldFiles.contains(page.file))
            compareDocument(page);
        else
            m_addedPages.append(page);
    }
    for (const Document &page : before) {
        if (!newFiles.contains(page.file))
            m_removedPages.append(page);
    }
    // Goes over the items again because several may share a page, and each of them gets the mark.
    // No document is appended in this loop, so the pointer from changesOf() stays valid.
    for (const MenuNode *item : m_after.items()) {
        const Document *changes = changesOf(Capture::pageFile(item));
        if (changes && !changes->changes.isEmpty())
            markWithAncestors(item, Changed);
    }
}

// A list is named by its title, which stands for the way to it.
void CaptureComparison::compareLists()
{
    for (int i = 0; i < Capture::ListCount; ++i) {
        const Capture::List list = Capture::List(i);
        Document document;
        document.title = Capture::listTitle(list);
        document.path = document.title;
        document.file = Capture::listFile(list);
        compareDocument(document);
    }
}

// Takes a copy with title, path and file set, and fills in the rest before storing it.
void CaptureComparison::compareDocument(Document document)
{
    const CaptureDocument before = m_before.document(document.file);
    const CaptureDocument after = m_after.document(document.file);
    setProblems(&document, before, after);
    if (document.problem.isEmpty())
        document.changes = DocumentComparison::compare(before, after);
    if (document.problem.isEmpty() && document.changes.isEmpty())
        return;
    // A reading problem alone does not count as a change.
    m_changed = m_changed || !document.changes.isEmpty();
    // The changes of an element follow each other: its texts are found once.
    int described = -1;
    ElementText text;
    for (const DocumentComparison::Change &change : qAsConst(document.changes)) {
        // The element is in the old capture alone, so its index and labels are taken from there.
        // This branch and the one below both add one entry to elementTexts, which keeps its
        // indexes equal to those of the changes.
        if (change.kind == DocumentComparison::Change::ElementRemoved) {
            const CaptureDocument::Element &element = before.elements.at(change.oldElement);
            document.elementTexts.append(elementText(element, m_before.labels()));
            document.removedElements.append(element);
            continue;
        }
        // Changes with newElement 4, 4 and 7 resolve texts twice, not three times; the starting -1
        // equals no index.
        if (change.newElement != described) {
            described = change.newElement;
            text = elementText(after.elements.at(described), m_after.labels());
        }
        document.elementTexts.append(text);
    }
    // Taken before the append, the size is the index the document is about to get.
    m_documentIndex.insert(document.file, m_documents.size());
    m_documents.append(document);
}

void CaptureComparison::markWithAncestors(const MenuNode *item, Mark mark)
{
    // An item that is new says so, whatever else changed on its page.
    if (m_marks.value(item, Unchanged) != Added)
        m_marks.insert(item, mark);
    // A marked ancestor ends the walk, since whatever marked it has seen to those above it. With
    // two changed pages below one item, the first walk marks that item and its ancestors
    // HoldsChanges, and the second stops at it.
    for (const MenuNode *parent = item->parent; parent; parent = parent->parent) {
        if (m_marks.value(parent, Unchanged) != Unchanged)
            return;
        m_marks.insert(parent, HoldsChanges);
    }
}
