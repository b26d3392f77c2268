/*
 * Writes a capture, or the changes between two, as rows of a CsvWriter. A capture takes two passes
 * over its pages: the first finds out which columns are needed, because the headings come before
 * the data, and the second writes the elements. Headings and rows are built by separate methods of
 * one class and must list the same columns in the same order. Changes have nine fixed columns and
 * are taken from a finished comparison: first its documents, then added and removed pages, then
 * menu items.
 */
#include "Simulator/CaptureReport/CsvReportWriter.h"

#include "Models/MenuSaxHandler.h"
#include "Simulator/CaptureReport/Capture.h"
#include "Simulator/CaptureReport/CaptureComparison.h"
#include "Simulator/CaptureReport/CsvWriter.h"
#include "Simulator/CaptureReport/LabelPaths.h"
#include "Simulator/CaptureReport/LabelResolver.h"
#include "Simulator/CaptureReport/ValueCues.h"

#include <QSet>

namespace {

using Change = DocumentComparison::Change;
using Element = CaptureDocument::Element;

// The attributes of an element that stand in columns of their own, "name"
// as the label after "id". No attribute name holds parentheses, so the
// headings of the report's own columns cannot be taken for one.
const QString nameAttribute = QStringLiteral("name");
const QStringList knownBefore{QStringLiteral("id")};
// headings() and row() both walk these lists, so a name added here gets its heading and its cells
// in the same place.
const QStringList knownAfter{QStringLiteral("value"), QStringLiteral("unit"), QStringLiteral("min"),
                             QStringLiteral("max"), QStringLiteral("default")};
const QString moreHeading = QStringLiteral("(more attributes)");
const QString problemHeading = QStringLiteral("(problem)");

// An attribute the element does not have is a null string and gives an empty cell without asking
// the resolver.
QString cellText(const QString &value, const LabelResolver &labels, LabelResolver::Place place)
{
    return value.isNull() ? QString() : labels.resolve(value, place).text;
}

// A page file with the way to the first item that names it.
struct Page
{
    QString file;
    QString path;
};

QVector<Page> pagesOf(const Capture &capture)
{
    QVector<Page> pages;
    QSet<QString> seen;
    LabelPaths paths(capture.labels());
    for (const MenuNode *item : capture.items()) {
        const QString path = paths.pathOf(item);
        const QString file = Capture::pageFile(item);
        // One entry per file, however many items name it, so that its elements are not written
        // twice.
        if (!file.isEmpty() && !seen.contains(file)) {
            seen.insert(file);
            pages.append({file, path});
        }
    }
    return pages;
}

// The columns of every page together, found by reading each once.
class Columns
{
public:
    // Keeps no document, just what columns they need. Rows must come from these same pages, as an
    // attribute not met here may have no column.
    explicit Columns(const Capture &capture, const QVector<Page> &pages);

    QStringList headings() const;
    QStringList row(const Page &page, const Element &element, const LabelResolver &labels) const;
    QStringList problemRow(const Page &page, const QString &problem) const;

private:
    void add(const CaptureDocument &document);
    bool isFurther(const QString &name) const { return m_furtherSet.contains(name); }

    QSet<QString> m_known;
    // In the order of first appearance, which is the column order; the set beside it holds the
    // same names for lookup.
    QStringList m_further;
    QSet<QString> m_furtherSet;
    // These three say whether an optional column exists. They are settled by the constructor, so
    // the rows of a table have one length.
    bool m_more = false;
    bool m_text = false;
    bool m_problem = false;
};

Columns::Columns(const Capture &capture, const QVector<Page> &pages)
{
    m_known = QSet<QString>(knownBefore.cbegin(), knownBefore.cend());
    m_known.insert(nameAttribute);
    for (const QString &name : knownAfter)
        m_known.insert(name);
    for (const Page &page : pages)
        add(capture.document(page.file));
}

void Columns::add(const CaptureDocument &document)
{
    // One page that was not read is enough to give the whole table a problem column.
    m_problem = m_problem || !document.isRead();
    for (const Element &element : document.elements) {
        m_text = m_text || !element.text.isEmpty();
        for (const CaptureDocument::Attribute &attribute : element.attributes) {
            // Tested before the limit, so that a name that already has a column is not taken for
            // one too many.
            if (m_known.contains(attribute.name) || isFurther(attribute.name))
                continue;
            // If the limit were 2 and the pages brought a, b and c in this order, a and b would
            // get columns and c would go to the shared column.
            if (m_further.size() == CsvReportWriter::MaxFurther) {
                m_more = true;
                continue;
            }
            m_further.append(attribute.name);
            m_furtherSet.insert(attribute.name);
        }
    }
}

QStringList Columns::headings() const
{
    // Three columns of the report, "id", the label and five known attributes make ten at least;
    // further attributes and up to three optional columns follow. row() has to keep to this order.
    QStringList headings{QStringLiteral("(menu path)"), QStringLiteral("(page)"), QStringLiteral("(element)")};
    headings += knownBefore;
    headings.append(QStringLiteral("(label)"));
    headings += knownAfter;
    headings += m_further;
    if (m_more)
        headings.append(moreHeading);
    if (m_text)
        headings.append(CaptureDocument::textHeading());
    if (m_problem)
        headings.append(problemHeading);
    return headings;
}

// An attribute a page gives twice is shown by its first value, as on the page.
QStringList Columns::row(const Page &page, const Element &element, const LabelResolver &labels) const
{
    QStringList cells{page.path, page.file, element.name};
    auto add = [&](const QString &name) {
        cells.append(cellText(element.value(name), labels, LabelResolver::AttributeValue));
    };
    for (const QString &name : knownBefore)
        add(name);
    add(nameAttribute);
    for (const QString &name : knownAfter)
        add(name);
    for (const QString &name : m_further)
        add(name);
    // Takes the attributes add() found no column for, as pairs: x with 1 and y with 2 become "x=1
    // y=2". An element without such attributes still gets its empty cell.
    if (m_more) {
        QStringList pairs;
        for (const CaptureDocument::Attribute &attribute : element.attributes) {
            if (!m_known.contains(attribute.name) && !isFurther(attribute.name))
                pairs.append(attribute.name + QLatin1Char('=')
                             + cellText(attribute.value, labels, LabelResolver::AttributeValue));
        }
        cells.append(pairs.join(QLatin1Char(' ')));
    }
    if (m_text)
        cells.append(cellText(element.text, labels, LabelResolver::ElementText));
    // An element has no problem to tell, but its row must be as long as the headings.
    if (m_problem)
        cells.append(QString());
    return cells;
}

// The problem stands in the last column.
QStringList Columns::problemRow(const Page &page, const QString &problem) const
{
    QStringList cells{page.path, page.file};
    // With eleven columns, the two cells above are filled up to ten and the problem becomes the
    // eleventh. This relies on the problem column being there, which the constructor ensures when
    // it meets an unread page.
    const int columns = headings().size();
    while (cells.size() < columns - 1)
        cells.append(QString());
    cells.append(problem);
    return cells;
}

// Just an attribute that counts as a quantity gets the unit. The index serves both vectors, as
// elementTexts has one entry for each change.
QString quantityUnit(const CaptureComparison::Document &document, int change)
{
    return ValueCues::isQuantity(document.changes.at(change).attribute) ? document.elementTexts.at(change).unit
                                                                        : QString();
}

} // namespace

QStringList CsvReportWriter::writeCapture(const Capture &capture, CsvWriter *out)
{
    const QVector<Page> pages = pagesOf(capture);
    const Columns columns(capture, pages);
    out->writeRow(columns.headings());
    QStringList problems = capture.problems();
    for (const Page &page : pages) {
        // Read a second time, as Columns kept none of the documents.
        const CaptureDocument document = capture.document(page.file);
        // A damaged document keeps the elements from before the damage, so these are written first
        // and the problem row closes the page.
        for (const Element &element : document.elements)
            out->writeRow(columns.row(page, element, capture.labels()));
        if (!document.isRead()) {
            out->writeRow(columns.problemRow(page, document.problem));
            problems.append(QStringLiteral("%1 (%2): %3").arg(page.file, page.path, document.problem));
        }
    }
    return problems;
}

void CsvReportWriter::writeChanges(const CaptureComparison &comparison, CsvWriter *out)
{
    out->writeRow({QStringLiteral("(change)"), QStringLiteral("(menu path)"), QStringLiteral("(page)"),
                   QStringLiteral("(element)"), QStringLiteral("(label)"), QStringLiteral("(attribute)"),
                   QStringLiteral("(old value)"), QStringLiteral("(new value)"), ValueCues::unitAttribute()});
    const LabelResolver &before = comparison.before().labels();
    const LabelResolver &after = comparison.after().labels();
    for (const CaptureComparison::Document &document : comparison.documents()) {
        // The reasons stand under old value and new value, and a side that was read leaves its
        // cell empty. Such a document has no changes, so the loop below writes nothing for it.
        if (!document.problem.isEmpty())
            out->writeRow({QStringLiteral("not compared"), document.path, document.file, QString(), QString(),
                           QString(), document.oldProblem, document.newProblem, QString()});
        for (int i = 0; i < document.changes.size(); ++i) {
            const Change &change = document.changes.at(i);
            const QString label = document.elementTexts.at(i).label;
            // An element that came or went has no single attribute or pair of values to show, so
            // its row ends after the label, the fifth of nine cells.
            if (change.kind != Change::ValueChanged) {
                out->writeRow({change.kind == Change::ElementAdded ? QStringLiteral("element added")
                                                                   : QStringLiteral("element removed"),
                               document.path, document.file, change.elementKey, label});
                continue;
            }
            const auto place = change.isText() ? LabelResolver::ElementText : LabelResolver::AttributeValue;
            // The old value is resolved with the old capture's labels and the new one with the new
            // capture's, since a key may stand for a different text in each.
            out->writeRow({QStringLiteral("changed"), document.path, document.file, change.elementKey, label,
                           change.attributeLabel(), cellText(change.oldValue, before, place),
                           cellText(change.newValue, after, place), quantityUnit(document, i)});
        }
    }
    // A page that is in one capture alone was not compared, so its row tells just the way to it
    // and its file.
    auto writePages = [&](const QString &what, const QVector<CaptureComparison::Document> &pages) {
        for (const CaptureComparison::Document &page : pages)
            out->writeRow({what, page.path, page.file});
    };
    writePages(QStringLiteral("page added"), comparison.addedPages());
    writePages(QStringLiteral("page removed"), comparison.removedPages());
    // The page cell stays empty, and the item's raw name goes under the element heading.
    auto writeItems = [&](const QString &what, const QVector<CaptureComparison::Item> &items) {
        for (const CaptureComparison::Item &item : items)
            out->writeRow({what, item.path, QString(), item.key});
    };
    writeItems(QStringLiteral("menu item added"), comparison.addedItems());
    writeItems(QStringLiteral("menu item removed"), comparison.removedItems());
}
