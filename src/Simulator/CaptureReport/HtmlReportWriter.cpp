/*
 * Writes a capture, or the changes between two captures, as one HTML page with its style and
 * script inside. Markup gathers in one string, html, which goes to the output as UTF-8 when it
 * grows past a limit. write() runs the steps in a set order: numberItems() works out the toggle
 * numbers, the summary links to them, and writeMenu() and writeLists() then count them out again
 * through openHead(). Each document passes through writeDocument(), which turns its changes into
 * DocumentMarks and writes the first element as a heading line and the others as table rows.
 */
#include "Simulator/CaptureReport/HtmlReportWriter.h"

#include "Models/MenuSaxHandler.h"
#include "Simulator/CaptureReport/Capture.h"
#include "Simulator/CaptureReport/CaptureComparison.h"
#include "Simulator/CaptureReport/HtmlText.h"
#include "Simulator/CaptureReport/LabelResolver.h"
#include "Simulator/CaptureReport/ReportHeader.h"
#include "Simulator/CaptureReport/ValueCues.h"
#include "Simulator/LabelFill/BufferedWriter.h"

#include <QFile>
#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>

namespace {

using Change = DocumentComparison::Change;
using HtmlText::escaped;
using Element = CaptureDocument::Element;

// Characters gathered before they go out as UTF-8.
const int FlushSize = 1 << 18;
// The heading of the elements' names; no attribute can be named so.
const QString elementHeading = QStringLiteral("(element)");
// The attribute columns of a table. Pages of devices have fewer than ten;
// a page with thousands of names would give every row thousands of cells.
const int MaxColumns = 32;
// The heading of the cell that holds the attributes beyond the columns.
const QString moreHeading = QStringLiteral("(more attributes)");
// A list of files not read longer than this starts folded.
const int FoldedProblems = 20;

// The leading space lets calls be strung together after a tag name. Both arguments go into one
// arg() call, which replaces the markers in a single pass, so a "%1" inside the value stays as it
// is.
QString attribute(const char *name, const QString &value)
{
    return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), escaped(value));
}

// Reads a file compiled into the program as a Qt resource, such as report.css or report.js; its
// text goes into the page unescaped.
QString resource(const QString &name)
{
    QFile file(QStringLiteral(":/capturereport/") + name);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

const char *markName(CaptureComparison::Mark mark)
{
    switch (mark) {
    case CaptureComparison::Added:
        return "item-added";
    case CaptureComparison::Changed:
        return "item-changed";
    case CaptureComparison::HoldsChanges:
        return "item-holds-changes";
    case CaptureComparison::Unchanged:
        break;
    }
    return nullptr;
}

// The changes of one document, by element of the new version.
struct DocumentMarks
{
    // Takes a null pointer too and then stays empty, so a plain capture and a document without
    // changes are written by the same code.
    explicit DocumentMarks(const CaptureComparison::Document *changes);

    // Old values by attribute, the element's text under an empty name.
    QHash<int, QHash<QString, QString>> was;
    // Indexes in the new document, as are the keys of was and removalsOf.
    QSet<int> added;
    QVector<Element> removed;
    // Attributes the new version lacks, in the order of the changes: of
    // the document element, of the others, and of the others by element.
    QStringList rootRemovals;
    QStringList removals;
    QHash<int, QStringList> removalsOf;
};

DocumentMarks::DocumentMarks(const CaptureComparison::Document *changes)
{
    if (!changes)
        return;
    for (const Change &change : changes->changes) {
        if (change.kind == Change::ElementAdded)
            added.insert(change.newElement);
        // Added elements are marked as whole rows and removed ones come from removedElements, so
        // only changed values go on from here.
        if (change.kind != Change::ValueChanged)
            continue;
        // An attribute that the old version lacked is entered with a null value. Its being in the
        // hash marks the cell as changed; the null is shown as "(absent)".
        was[change.newElement].insert(change.attribute, change.oldValue);
        // What passes is an attribute with no new value. A text whose new value is null is no
        // attribute, and it would otherwise add an unnamed column.
        if (!change.newValue.isNull() || change.isText())
            continue;
        // Element 0 is the document element, which writeRoot() shows outside the table, so an
        // attribute it lost must not add a column.
        if (change.newElement == 0) {
            rootRemovals.append(change.attribute);
        } else {
            removals.append(change.attribute);
            removalsOf[change.newElement].append(change.attribute);
        }
    }
    removed = changes->removedElements;
}

// The columns of a table: the elements' names where they are of more than
// one kind, the attributes of its rows, then those that only an old version
// or a removed element had, at most MaxColumns of them; an element's
// attributes beyond them go in one cell.
struct Columns
{
    // Settles the columns before any row is written, because the heading row goes out first and
    // the rows must have as many cells.
    Columns(const CaptureDocument &document, const DocumentMarks &marks);

    // While every name fits, shown stays empty and more alone gives the answer.
    bool isColumn(const QString &name) const { return !more || shown.contains(name); }

    bool element = false;
    QStringList names;
    // Whether some attributes are not among the names, and those that are.
    bool more = false;
    QSet<QString> shown;
    bool text = false;
};

Columns::Columns(const CaptureDocument &document, const DocumentMarks &marks)
    : names(document.columns())
{
    QSet<QString> known(names.cbegin(), names.cend());
    // Appends a name once, so the new version's columns keep their order and the old names follow
    // them.
    auto add = [&](const QString &name) {
        if (!known.contains(name)) {
            known.insert(name);
            names.append(name);
        }
    };
    for (const QString &name : marks.removals)
        add(name);
    for (const Element &element : marks.removed) {
        for (const CaptureDocument::Attribute &a : element.attributes)
            add(a.name);
    }
    // With 40 names, the first 32 stay as columns and the other 8 go to the cell of writeMore().
    // Names that only the old version has come last, so they are the first to lose their column.
    if (names.size() > MaxColumns) {
        more = true;
        names.erase(names.begin() + MaxColumns, names.end());
        shown = QSet<QString>(names.cbegin(), names.cend());
    }
    // A removed element's text needs the column even where the new version has no text.
    text = document.hasText() || std::any_of(marks.removed.cbegin(), marks.removed.cend(), [](const Element &e) {
               return !e.text.isEmpty();
           });
    QSet<QString> kinds;
    // Counting stops at the second name, as more than one is all that matters; index 0 is left out
    // because the document element has no row.
    for (int i = 1; i < document.elements.size() && kinds.size() < 2; ++i)
        kinds.insert(document.elements.at(i).name);
    for (int i = 0; i < marks.removed.size() && kinds.size() < 2; ++i)
        kinds.insert(marks.removed.at(i).name);
    element = kinds.size() > 1;
}

void addClass(QString *classes, bool set, const char *name)
{
    if (!set)
        return;
    if (!classes->isEmpty())
        *classes += QLatin1Char(' ');
    *classes += QLatin1String(name);
}

// What a changed value was, or nullptr.
const QString *oldOf(const QHash<QString, QString> *was, const QString &name)
{
    // Two kinds of nothing are kept apart: nullptr means the value did not change, a pointer to a
    // null string means the attribute was absent. The pointer leads into the hash and holds only
    // as long as the hash is left as it is.
    if (!was)
        return nullptr;
    const auto it = was->constFind(name);
    return it == was->constEnd() ? nullptr : &it.value();
}

// Escapes here, since writeSummaryTable() puts cells into the page as they are.
QVector<QStringList> itemRows(const QVector<CaptureComparison::Item> &items)
{
    QVector<QStringList> rows;
    for (const CaptureComparison::Item &item : items)
        rows.append({escaped(item.path), escaped(item.key)});
    return rows;
}

} // namespace

// The state of one report. The capture, the output and the comparison are held by reference or
// pointer and not owned, so they must live until write() has returned.
class HtmlReportWriter::Private
{
public:
    Private(const Capture &capture, BufferedWriter *out)
        : capture(capture)
        , out(out)
    {
    }

    void flush();
    void writeHead();
    void writeHeader();
    // Cells of summary tables, as HTML.
    struct SummaryRows
    {
        QVector<QStringList> values;
        QVector<QStringList> addedElements;
        QVector<QStringList> removedElements;
        QVector<QStringList> notCompared;
    };

    void numberItems();
    void writeSummary();
    SummaryRows summaryRows() const;
    QString pageLink(const CaptureComparison::Document &document) const;
    QVector<QStringList> pageRows(const QVector<CaptureComparison::Document> &pages) const;
    void writeSummaryTable(const QString &title, const QStringList &headings, const QVector<QStringList> &rows);
    void writeMenu();
    void openItem(const MenuNode *item);
    void closeItem(const MenuNode *item);
    void openHead(const QString &classes, bool open);
    void writeItemHead(const MenuNode *item, const QString &file);
    void writePage(const QString &file);
    void writeLists();
    void writeDocument(const CaptureDocument &document, const QString &file, const QString &what);
    void writeRoot(const Element &root, const QHash<QString, QString> &was, const QStringList &removals);
    void writeTable(const CaptureDocument &document, const DocumentMarks &marks);
    void writeRow(const Element &element, const Columns &columns, const QHash<QString, QString> *was,
                  const QStringList &removals, const char *rowClass, const LabelResolver &labels);
    void writeMore(const Element &element, const Columns &columns, const QHash<QString, QString> *was,
                   const QStringList &removals, const LabelResolver &labels);
    void writeValue(const char *tag, const QString &value, LabelResolver::Place place, const QString *was,
                    const LabelResolver &labels, const ValueCues *cues = nullptr);
    void writeLegend();
    void writeProblems();
    void addProblem(const QString &file, const QString &what, const QString &problem);
    QString oldValue(const QString &value, LabelResolver::Place place) const;
    QString valueCell(const QString &value, const LabelResolver &labels, LabelResolver::Place place) const;

    const Capture &capture;
    BufferedWriter *out;
    // Null for the report of a single capture; the methods that read old values rely on it being
    // set.
    const CaptureComparison *comparison = nullptr;
    QString html;
    // Toggles are numbered in the order they are written, from 1.
    int lastId = 0;
    QStringList problems;
    QSet<QString> problemFiles;
    // The item each page is shown under, by file: its toggle and its label;
    // known before the summary, which links to them.
    QHash<QString, QPair<int, QString>> shownPages;
    // The number of the first list's toggle, one past the last menu item's.
    int firstListId = 0;
};

void HtmlReportWriter::Private::flush()
{
    const QByteArray bytes = html.toUtf8();
    // The view points into bytes, so the array must stay alive until write() has returned.
    out->write(std::string_view(bytes.constData(), size_t(bytes.size())));
    html.clear();
}

// The style is put in the page itself. The CDATA marks are hidden in CSS comments, so the sheet
// reads the same for an HTML and an XML parser.
void HtmlReportWriter::Private::writeHead()
{
    const QString title = comparison ? QStringLiteral("Changes of %1").arg(capture.directory())
                                     : QStringLiteral("Capture %1").arg(capture.directory());
    html += QLatin1String("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>")
        + escaped(title) + QLatin1String("</title>\n<style>/*<![CDATA[*/\n") + resource(QStringLiteral("report.css"))
        + QLatin1String("/*]]>*/</style>\n</head>\n<body>\n");
}

// The filter field is for script alone: the script shows it.
void HtmlReportWriter::Private::writeHeader()
{
    html += QLatin1String("<header>\n<h1>Capture report</h1>\n<p class=\"source\">");
    if (comparison)
        html += escaped(comparison->before().directory()) + QLatin1String(" &#8594; ");
    html += escaped(capture.directory()) + QLatin1String("</p>\n")
        + ReportHeader::html(capture, comparison ? &comparison->before() : nullptr)
        + QLatin1String("<div id=\"search-bar\" hidden=\"\"><input id=\"search\" type=\"search\" "
                        "placeholder=\"Filter by text or key\" autocomplete=\"off\"/> <span id=\"search-status\">"
                        "</span></div>\n</header>\n");
}

// The toggles of the items as writeMenu() meets them (every item with a
// page or items below it), then those of the lists.
void HtmlReportWriter::Private::numberItems()
{
    // Counts by the same rule as openItem(): an item without page and children gets no number. For
    // a top item with a plain leaf and then a page below it, the top is 1, the leaf has none and
    // the page is 2, so firstListId becomes 3. If the rule changes in one place only, links lead
    // to the wrong item.
    int id = 0;
    for (const MenuNode *item : capture.items()) {
        const QString file = Capture::pageFile(item);
        if (file.isEmpty() && item->children.isEmpty())
            continue;
        ++id;
        // The first item met keeps the page; a later insert would replace it and move the page to
        // the last item.
        if (!file.isEmpty() && !shownPages.contains(file))
            shownPages.insert(file, qMakePair(id, capture.labels().resolve(item->name).text));
    }
    firstListId = id + 1;
}

// The script shows the control that opens every changed page.
void HtmlReportWriter::Private::writeSummary()
{
    html += QLatin1String("<section id=\"changes\">\n<h2>Changes</h2>\n");
    if (comparison->isEmpty())
        html += QLatin1String("<p>No differences.</p>\n");
    // Counts documents with changes inside; those that only carry a problem are left out.
    int changed = 0;
    for (const CaptureComparison::Document &document : comparison->documents())
        changed += document.changes.isEmpty() ? 0 : 1;
    if (changed > 0)
        html += QStringLiteral("<p class=\"controls\" hidden=\"\"><button type=\"button\" id=\"open-changed\">"
                               "Open every changed page (%1)</button></p>\n")
                    .arg(changed);
    // Gathered in one pass over the documents, since one document can add rows to several tables.
    const SummaryRows rows = summaryRows();
    const QStringList page{QStringLiteral("Page"), QStringLiteral("File")};
    const QStringList element{QStringLiteral("Page"), QStringLiteral("Element")};
    const QStringList item{QStringLiteral("Menu item"), QStringLiteral("Key")};
    writeSummaryTable(QStringLiteral("Changed values"),
                      {QStringLiteral("Page"), QStringLiteral("Element"), QStringLiteral("Attribute"),
                       QStringLiteral("Old"), QStringLiteral("New")},
                      rows.values);
    writeSummaryTable(QStringLiteral("Elements added"), element, rows.addedElements);
    writeSummaryTable(QStringLiteral("Elements removed"), element, rows.removedElements);
    writeSummaryTable(QStringLiteral("Pages added"), page, pageRows(comparison->addedPages()));
    writeSummaryTable(QStringLiteral("Pages removed"), page, pageRows(comparison->removedPages()));
    writeSummaryTable(QStringLiteral("Menu items added"), item, itemRows(comparison->addedItems()));
    writeSummaryTable(QStringLiteral("Menu items removed"), item, itemRows(comparison->removedItems()));
    writeSummaryTable(QStringLiteral("Not compared"), {QStringLiteral("Page"), QStringLiteral("Why")},
                      rows.notCompared);
    html += QLatin1String("</section>\n");
}

// The rows of the summary tables of the changes inside documents, as HTML.
HtmlReportWriter::Private::SummaryRows HtmlReportWriter::Private::summaryRows() const
{
    SummaryRows rows;
    for (const CaptureComparison::Document &document : comparison->documents()) {
        const QString page = pageLink(document) + QLatin1String(" <span class=\"file\">") + escaped(document.file)
            + QLatin1String("</span>");
        if (!document.problem.isEmpty())
            rows.notCompared.append({page, escaped(document.problem)});
        for (int i = 0; i < document.changes.size(); ++i) {
            // elementTexts runs parallel to changes: entry i describes the element of change i.
            const Change &change = document.changes.at(i);
            const QString element = escaped(document.elementTexts.at(i).label) + QLatin1String(" <span class=\"key\">")
                + escaped(change.elementKey) + QLatin1String("</span>");
            if (change.kind == Change::ElementAdded) {
                rows.addedElements.append({page, element});
            } else if (change.kind == Change::ElementRemoved) {
                rows.removedElements.append({page, element});
            } else {
                // Old and new values are resolved with the labels of their own capture, as the
                // same key may have another text in each.
                const auto place = change.isText() ? LabelResolver::ElementText : LabelResolver::AttributeValue;
                rows.values.append({page, element, escaped(change.attributeLabel()),
                                    valueCell(change.oldValue, comparison->before().labels(), place),
                                    valueCell(change.newValue, capture.labels(), place)});
            }
        }
    }
    return rows;
}

// A page of the new capture links to the item it is shown under, a list to
// its section; the way to it shows on hover.
QString HtmlReportWriter::Private::pageLink(const CaptureComparison::Document &document) const
{
    // Numbers start at 1, so the 0 of a default pair means that no menu item shows the file.
    int id = shownPages.value(document.file).first;
    // A list's number follows from its place: with firstListId 12, the list of index 0 has toggle
    // 12 and that of index 1 has 13.
    for (int list = 0; id == 0 && list < Capture::ListCount; ++list) {
        if (Capture::listFile(Capture::List(list)) == document.file)
            id = firstListId + list;
    }
    // There is no place to link to, as for a page that only the old capture has.
    if (id == 0)
        return escaped(document.title);
    return QStringLiteral("<a class=\"shown\" href=\"#i%1\"").arg(id) + attribute("title", document.path)
        + QLatin1Char('>') + escaped(document.title) + QLatin1String("</a>");
}

QVector<QStringList> HtmlReportWriter::Private::pageRows(const QVector<CaptureComparison::Document> &pages) const
{
    QVector<QStringList> rows;
    for (const CaptureComparison::Document &page : pages)
        rows.append({pageLink(page), escaped(page.file)});
    return rows;
}

// Cells are HTML already.
void HtmlReportWriter::Private::writeSummaryTable(const QString &title, const QStringList &headings,
                                                  const QVector<QStringList> &rows)
{
    if (rows.isEmpty())
        return;
    html += QLatin1String("<details class=\"summary\" open=\"\"><summary>") + escaped(title)
        + QStringLiteral(" (%1)</summary>\n<table><thead><tr>").arg(rows.size());
    for (const QString &heading : headings)
        html += QLatin1String("<th>") + escaped(heading) + QLatin1String("</th>");
    html += QLatin1String("</tr></thead><tbody>\n");
    for (const QStringList &row : rows) {
        html += QLatin1String("<tr>");
        for (const QString &cell : row)
            html += QLatin1String("<td>") + cell + QLatin1String("</td>");
        html += QLatin1String("</tr>\n");
        if (html.size() > FlushSize)
            flush();
    }
    html += QLatin1String("</tbody></table></details>\n");
}

QString HtmlReportWriter::Private::valueCell(const QString &value, const LabelResolver &labels,
                                             LabelResolver::Place place) const
{
    // Null is an attribute that is not there; an empty value is not null and goes on to be shown
    // as a value.
    if (value.isNull())
        return QStringLiteral("<span class=\"absent\">(absent)</span>");
    const LabelResolver::Label label = labels.resolve(value, place);
    if (!label.hasKeys())
        return escaped(value);
    return escaped(label.text) + QLatin1String(" <span class=\"key\">") + escaped(value) + QLatin1String("</span>");
}

// Depth first without recursion: menus from outside may be deep.
void HtmlReportWriter::Private::writeMenu()
{
    html += QLatin1String("<main>\n<section id=\"menu\">\n<h2>Menu</h2>\n");
    writeLegend();
    html += QLatin1String("<ul class=\"tree\">\n");
    // Each entry is an open item and the index of its next child. For A with children B and C the
    // order is open A, open B, close B, open C, close C, close A.
    QVector<QPair<const MenuNode *, int>> stack{qMakePair(capture.menu(), 0)};
    openItem(capture.menu());
    while (!stack.isEmpty()) {
        auto &top = stack.last();
        if (top.second < top.first->children.size()) {
            // The index moves on before append(), which may reallocate the stack and leave top
            // dangling; top must not be used after it.
            const MenuNode *child = top.first->children.at(top.second++);
            stack.append(qMakePair(child, 0));
            openItem(child);
        } else {
            closeItem(top.first);
            stack.removeLast();
        }
        if (html.size() > FlushSize)
            flush();
    }
    html += QLatin1String("</ul>\n</section>\n");
}

// What the marks of the tables say; each sample is marked as a cell is.
void HtmlReportWriter::Private::writeLegend()
{
    html += QLatin1String("<p class=\"legend\"><span class=\"off-default\" data-default=\"150\">40</span> differs "
                          "from its default (shown on hover and in print) "
                          "<span class=\"out-of-range\">70000</span> outside its min and max");
    if (comparison)
        html += QLatin1String(" <span class=\"changed\" data-was=\"35\">40</span> changed (the old value on hover "
                              "and in print) <span class=\"added\">added</span> <span class=\"removed\">removed"
                              "</span>");
    html += QLatin1String("</p>\n");
}

// Writes an item up to the point where its children go; the children follow from writeMenu(), and
// closeItem() ends what stays open.
void HtmlReportWriter::Private::openItem(const MenuNode *item)
{
    const QString file = Capture::pageFile(item);
    const char *mark = comparison ? markName(comparison->mark(item)) : nullptr;
    // The space is part of the string because openHead() and the leaf line add it straight after
    // "item".
    const QString classes = mark ? QLatin1Char(' ') + QLatin1String(mark) : QString();
    // A leaf is closed at once and takes no number; closeItem() must skip it by the same test.
    if (file.isEmpty() && item->children.isEmpty()) {
        html += QLatin1String("<li class=\"item") + classes + QLatin1String("\"><div class=\"head leaf\">");
        writeItemHead(item, file);
        html += QLatin1String("</div></li>\n");
        return;
    }
    // The top item starts open, so the first level shows at once.
    openHead(classes, item == capture.menu());
    writeItemHead(item, file);
    html += QLatin1String("</label><div class=\"body\">\n");
    // The page comes before the children: writePage() compares with lastId, which is still this
    // item's number here.
    if (!file.isEmpty())
        writePage(file);
    if (!item->children.isEmpty())
        html += QLatin1String("<ul>\n");
}

void HtmlReportWriter::Private::closeItem(const MenuNode *item)
{
    if (Capture::pageFile(item).isEmpty() && item->children.isEmpty())
        return;
    // Mirrors openItem() from the inside out: the list, then the body and the item.
    if (!item->children.isEmpty())
        html += QLatin1String("</ul>");
    html += QLatin1String("</div></li>\n");
}

// An item that opens is a check box, its label the head; the style shows
// the body while it is checked. Unlike closed <details>, thousands of them
// cost the browser nothing when the filter hides or shows them.
void HtmlReportWriter::Private::openHead(const QString &classes, bool open)
{
    // The only place where lastId goes up. The id "i7" is what links to toggle 7 point at.
    const QString id = QStringLiteral("i%1").arg(++lastId);
    html += QLatin1String("<li class=\"item") + classes
        + QLatin1String("\"><input type=\"checkbox\" class=\"toggle\" id=\"") + id
        + (open ? QLatin1String("\" checked=\"\"/>") : QLatin1String("\"/>"))
        + QLatin1String("<label class=\"head\" for=\"") + id + QLatin1String("\">");
}

void HtmlReportWriter::Private::writeItemHead(const MenuNode *item, const QString &file)
{
    const LabelResolver &labels = capture.labels();
    html += QLatin1String("<span class=\"label\"");
    if (!item->help.isEmpty())
        html += attribute("title", labels.resolve(item->help).text);
    html += QLatin1Char('>') + escaped(labels.resolve(item->name).text) + QLatin1String("</span><span class=\"key\">")
        + escaped(item->name) + QLatin1String("</span>");
    if (!file.isEmpty())
        html += QLatin1String("<span class=\"file\">") + escaped(file) + QLatin1String("</span>");
}

// A page that several items name is read and shown once, under the first;
// the others link to it.
void HtmlReportWriter::Private::writePage(const QString &file)
{
    // The entry must exist: numberItems() has entered the file of each item with a page before the
    // menu is written.
    const auto shown = shownPages.constFind(file);
    // Equal only in the item that was the first to name the file.
    if (shown->first == lastId) {
        writeDocument(capture.document(file), file, shown->second);
        return;
    }
    html += QStringLiteral("<p class=\"elsewhere\">The page is shown under <a class=\"shown\" href=\"#i%1\">")
                .arg(shown->first)
        + escaped(shown->second) + QLatin1String("</a>.</p>\n");
}

void HtmlReportWriter::Private::writeLists()
{
    html += QLatin1String("<section id=\"lists\">\n<h2>Lists</h2>\n<ul class=\"tree\">\n");
    // The order sets the toggle numbers, which pageLink() works out as firstListId plus the list's
    // index. The menu must be written before, so that lastId stands one below firstListId here.
    for (int i = 0; i < Capture::ListCount; ++i) {
        const Capture::List list = Capture::List(i);
        const QString file = Capture::listFile(list);
        const CaptureComparison::Document *changes = comparison ? comparison->changesOf(file) : nullptr;
        openHead(changes && !changes->changes.isEmpty() ? QStringLiteral(" list item-changed")
                                                        : QStringLiteral(" list"),
                 false);
        html += QLatin1String("<span class=\"label\">") + escaped(Capture::listTitle(list))
            + QLatin1String("</span><span class=\"file\">") + escaped(file)
            + QLatin1String("</span></label><div class=\"body\">\n");
        writeDocument(capture.document(file), file, Capture::listTitle(list));
        html += QLatin1String("</div></li>\n");
        flush();
    }
    html += QLatin1String("</ul>\n</section>\n</main>\n");
}

// What a damaged document held is shown below the notice.
void HtmlReportWriter::Private::writeDocument(const CaptureDocument &document, const QString &file, const QString &what)
{
    if (!document.isRead()) {
        addProblem(file, what, document.problem);
        html += QLatin1String("<p class=\"problem\">") + escaped(file + QLatin1String(": ") + document.problem)
            + QLatin1String("</p>\n");
    }
    if (document.elements.isEmpty())
        return;
    const DocumentMarks marks(comparison ? comparison->changesOf(file) : nullptr);
    // With script on, the browser keeps a noscript's content as text: the
    // script builds a table only when its section opens.
    html += QLatin1String("<noscript><div class=\"doc\">");
    // Index 0 is the document element; value(0) gives an empty hash where it did not change.
    writeRoot(document.elements.first(), marks.was.value(0), marks.rootRemovals);
    // Removed elements need the table even where the new version holds nothing but its document
    // element.
    if (document.elements.size() > 1 || !marks.removed.isEmpty())
        writeTable(document, marks);
    html += QLatin1String("</div></noscript>\n");
}

// Goes out row by row: a page may be as large as a capture's file can be.
void HtmlReportWriter::Private::writeTable(const CaptureDocument &document, const DocumentMarks &marks)
{
    const Columns columns(document, marks);
    html += QLatin1String("<table><thead><tr>");
    // The headings must come in the order in which writeRow() puts its cells: element, attributes,
    // further attributes, text.
    if (columns.element)
        html += QLatin1String("<th>") + elementHeading + QLatin1String("</th>");
    for (const QString &column : columns.names)
        html += QLatin1String("<th>") + escaped(column) + QLatin1String("</th>");
    if (columns.more)
        html += QLatin1String("<th>") + moreHeading + QLatin1String("</th>");
    if (columns.text)
        html += QLatin1String("<th>") + CaptureDocument::textHeading() + QLatin1String("</th>");
    html += QLatin1String("</tr></thead><tbody>\n");
    // The marks go by the index among all elements, so i must stay that index; it starts at 1
    // because writeRoot() has written element 0.
    for (int i = 1; i < document.elements.size(); ++i) {
        const auto was = marks.was.constFind(i);
        writeRow(document.elements.at(i), columns, was == marks.was.constEnd() ? nullptr : &was.value(),
                 marks.removalsOf.value(i), marks.added.contains(i) ? "added" : nullptr, capture.labels());
        if (html.size() > FlushSize)
            flush();
    }
    // Removed elements stand after all others, not at their old place. Their values are the old
    // capture's and need its labels; comparison is set here, as only a comparison fills
    // marks.removed.
    for (const Element &element : marks.removed) {
        writeRow(element, columns, nullptr, QStringList(), "removed", comparison->before().labels());
        if (html.size() > FlushSize)
            flush();
    }
    html += QLatin1String("</tbody></table>");
}

// The document element's attributes and text head its table.
void HtmlReportWriter::Private::writeRoot(const Element &root, const QHash<QString, QString> &was,
                                          const QStringList &removals)
{
    html += QLatin1String("<p class=\"root\"><span class=\"el\">") + escaped(root.name) + QLatin1String("</span>");
    auto writeAttribute = [&](const QString &name, const QString &value, LabelResolver::Place place) {
        // The element's own text is kept under an empty name in was, while its heading is passed
        // as the name, so the place decides which to look up.
        const auto old = was.constFind(place == LabelResolver::ElementText ? QString() : name);
        html += QLatin1String(" <span class=\"attr\"><span class=\"an\">") + escaped(name) + QLatin1String("</span> ");
        writeValue("span", value, place, old == was.constEnd() ? nullptr : &old.value(), capture.labels());
        html += QLatin1String("</span>");
    };
    for (const CaptureDocument::Attribute &a : root.attributes)
        writeAttribute(a.name, a.value, LabelResolver::AttributeValue);
    // A lost attribute is written with no value, so that its old one has a place to be shown.
    for (const QString &name : removals)
        writeAttribute(name, QString(), LabelResolver::AttributeValue);
    // A text that was there and is now empty still needs its span for the old value.
    if (!root.text.isEmpty() || was.contains(QString()))
        writeAttribute(CaptureDocument::textHeading(), root.text, LabelResolver::ElementText);
    html += QLatin1String("</p>");
}

// Writes new and removed elements alike; was is null for a row without changed values, and labels
// must be those of the capture that the element comes from.
void HtmlReportWriter::Private::writeRow(const Element &element, const Columns &columns,
                                         const QHash<QString, QString> *was, const QStringList &removals,
                                         const char *rowClass, const LabelResolver &labels)
{
    html += rowClass ? QStringLiteral("<tr class=\"%1\">").arg(QLatin1String(rowClass)) : QStringLiteral("<tr>");
    if (columns.element) {
        // The depth goes to the style as --d, one less than the element's own: depth 3 gives 2,
        // and depth 1 gets no style.
        html += element.depth > 1 ? QStringLiteral("<td class=\"el\" style=\"--d:%1\">").arg(element.depth - 1)
                                  : QStringLiteral("<td class=\"el\">");
        html += escaped(element.name) + QLatin1String("</td>");
    }
    // Worked out once for the element, from all its attributes; only the cell of the value column
    // is given the cues.
    const ValueCues cues(element);
    // A cell is written for each column even where the element lacks the attribute, or the cells
    // after it would shift under the wrong heading.
    for (const QString &column : columns.names)
        writeValue("td", element.value(column), LabelResolver::AttributeValue, oldOf(was, column), labels,
                   column == ValueCues::valueAttribute() ? &cues : nullptr);
    if (columns.more)
        writeMore(element, columns, was, removals, labels);
    if (columns.text)
        writeValue("td", element.text, LabelResolver::ElementText, oldOf(was, QString()), labels);
    html += QLatin1String("</tr>\n");
}

// The attributes beyond the columns, as "name=value" in the order of the
// element, then those the new version lacks.
void HtmlReportWriter::Private::writeMore(const Element &element, const Columns &columns,
                                          const QHash<QString, QString> *was, const QStringList &removals,
                                          const LabelResolver &labels)
{
    html += QLatin1String("<td class=\"more\">");
    bool first = true;
    auto writePair = [&](const QString &name, const QString &value) {
        if (!first)
            html += QLatin1Char(' ');
        first = false;
        html += QLatin1String("<span class=\"an\">") + escaped(name) + QLatin1String("</span>=");
        writeValue("span", value, LabelResolver::AttributeValue, oldOf(was, name), labels);
    };
    for (const CaptureDocument::Attribute &a : element.attributes) {
        if (!columns.isColumn(a.name))
            writePair(a.name, a.value);
    }
    // A lost attribute is not among the element's own, so without this loop its old value would be
    // missing from the row. One that has a column is shown there instead.
    for (const QString &name : removals) {
        if (!columns.isColumn(name))
            writePair(name, QString());
    }
    html += QLatin1String("</td>");
}

// A value with its keys on hover; a changed one also with what it was, for
// the print view too; one that differs from its default with the default,
// which the style shows on hover and in print.
void HtmlReportWriter::Private::writeValue(const char *tag, const QString &value, LabelResolver::Place place,
                                           const QString *was, const LabelResolver &labels, const ValueCues *cues)
{
    const LabelResolver::Label label = labels.resolve(value, place);
    QStringList title;
    if (label.hasKeys())
        title.append(label.keys.join(QLatin1Char(' ')));
    // When was is set, comparison must be set too, since oldValue() takes its labels from there.
    if (was)
        title.append(QStringLiteral("was: ") + oldValue(*was, place));
    const bool offDefault = cues && cues->differsFromDefault();
    const bool outOfRange = cues && cues->isOutOfRange();
    html += QLatin1Char('<') + QLatin1String(tag);
    QString classes;
    // The pointer itself counts as true here, so a value that was absent before is marked as
    // changed too.
    addClass(&classes, was, "changed");
    addClass(&classes, offDefault, "off-default");
    addClass(&classes, outOfRange, "out-of-range");
    if (!classes.isEmpty())
        html += QLatin1String(" class=\"") + classes + QLatin1Char('"');
    if (was)
        html += attribute("data-was", oldValue(*was, place));
    if (offDefault)
        html += attribute("data-default", labels.resolve(cues->defaultValue()).text);
    if (!title.isEmpty())
        html += attribute("title", title.join(QLatin1Char('\n')));
    html += QLatin1Char('>') + escaped(label.text) + QLatin1String("</") + QLatin1String(tag) + QLatin1Char('>');
}

QString HtmlReportWriter::Private::oldValue(const QString &value, LabelResolver::Place place) const
{
    // The null comes from DocumentMarks, for an attribute the old version did not have.
    if (value.isNull())
        return QStringLiteral("(absent)");
    const LabelResolver::Label label = comparison->before().labels().resolve(value, place);
    // A resolved value reads as its text with the raw value in brackets. The single arg() call
    // keeps a "%2" inside the text from being replaced.
    return label.hasKeys() ? QStringLiteral("%1 [%2]").arg(label.text, value) : value;
}

void HtmlReportWriter::Private::addProblem(const QString &file, const QString &what, const QString &problem)
{
    // Should a file be read both as a menu page and as a list, the first line about it stands.
    if (problemFiles.contains(file))
        return;
    problemFiles.insert(file);
    problems.append(QStringLiteral("%1 (%2): %3").arg(file, what, problem));
}

// Written last, when every page has been read; the style shows it at the
// top. A long list, of a crawl that failed, starts folded.
void HtmlReportWriter::Private::writeProblems()
{
    if (problems.isEmpty())
        return;
    // Folding starts above the limit: 20 problems are open, 21 are folded.
    html += QLatin1String("<section id=\"problems\">\n<details")
        + (problems.size() > FoldedProblems ? QLatin1String(">") : QLatin1String(" open=\"\">"))
        + QLatin1String("<summary><h2>")
        + escaped(QStringLiteral("Not read from the capture (%1)").arg(problems.size()))
        + QLatin1String("</h2></summary>\n<ul>\n");
    for (const QString &problem : qAsConst(problems)) {
        html += QLatin1String("<li>") + escaped(problem) + QLatin1String("</li>\n");
        if (html.size() > FlushSize)
            flush();
    }
    html += QLatin1String("</ul>\n</details>\n</section>\n");
}

HtmlReportWriter::HtmlReportWriter(const Capture &capture, BufferedWriter *out)
    : d(new Private(capture, out))
{
}

HtmlReportWriter::~HtmlReportWriter() = default;

// Must be called before write(), whose steps read the pointer. The comparison is not copied; null
// gives the report of the capture alone.
void HtmlReportWriter::setComparison(const CaptureComparison *comparison)
{
    d->comparison = comparison;
}

// The order matters: numberItems() before the summary that links by its numbers, the menu before
// the lists, whose toggles count on from it, and the problems after both, as writeDocument() adds
// to them. lastId is not set back, so a writer writes one report.
void HtmlReportWriter::write()
{
    d->problems = d->capture.problems();
    d->numberItems();
    d->writeHead();
    d->writeHeader();
    if (d->comparison)
        d->writeSummary();
    d->flush();
    d->writeMenu();
    d->writeLists();
    d->writeProblems();
    // The script stands last, when the elements before it have been parsed and can be found at
    // once.
    d->html += QLatin1String("<script>//<![CDATA[\n") + resource(QStringLiteral("report.js"))
        + QLatin1String("//]]></script>\n</body>\n</html>\n");
    d->flush();
}

// Complete only after write(): before it the list is empty, without even the capture's own
// problems.
QStringList HtmlReportWriter::problems() const
{
    return d->problems;
}
