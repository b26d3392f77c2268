/*
 * Runs the capturereport program as a child process on small captures written to a work directory,
 * and checks its exit code, standard output and standard error. The captures start from one
 * in-memory map of paths to contents, which a test row varies by replacing, adding or removing a
 * file before it is written to disk. The HTML that comes back is parsed as XML and turned into
 * short lines of text, so that a row can state the expected page as a list of strings; CSV output
 * is read back by Python for the same purpose. Tests with a manifest write the capture first, then
 * the manifest made from it, and apply their changes last, so that the manifest describes the
 * state before the changes. The tests share one work directory and reuse directory names, so a
 * capture is removed before it is written anew.
 */
#include "Simulator/DeviceGen/LanguageBinaryWriter.h"
#include "TestFileWriter.h"
#include "TestHome.h"
#include "TestManifest.h"
#include "TestProcess.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <QXmlSimpleReader>

#include <cstdio>

namespace {

// The files of a capture by path; a path ending in "/" is a directory.
using Files = QMap<QString, QByteArray>;

// One limit serves the helpers that wait for a child process: the program itself, the shell that
// starts it and the Python reader. The speed test in compareManyAttributes sets a tighter limit of
// its own, which has to stay below this one to mean anything.
const int ProcessTimeout = 60000;
// TAVI_BIN_DIR has to be defined as a string literal when this is compiled, since the path is made
// by joining two adjacent literals and not at run time.
const QString ReportPath = QStringLiteral(TAVI_BIN_DIR "/capturereport");

// These paths are relative to the capture directory and serve as keys of Files. The two page names
// have to agree with the menu: an item with "pmenu=5" in its url is looked up as the file whose
// name ends in "pmenu_5", so a changed number in menu() needs the same change here.
const QString Menu = QStringLiteral("cgi/menu");
const QString StagePage = QStringLiteral("cgi/parameterex_cmd_read_pmenu_5");
const QString ClearPage = QStringLiteral("cgi/parameterex_cmd_read_pmenu_6");
// No menu item names this list, so the report gives it the plain label "Events" where a page would
// have the label of its item.
const QString Events = QStringLiteral("cgi/eventex_cmd_all");

// Attributes beyond these share one cell of their row.
const int MaxColumns = 32;

// Holds the characters that HTML gives a meaning in text and in attributes: angle brackets, an
// ampersand and double quotes. It goes in as text 20 of the language binary, as an attribute
// value, as element text and as manifest fields, and has to come out unchanged once the report is
// parsed.
const QString Markup = QStringLiteral("<b>Tom</b> & \"Jerry\" <script>alert(1)</script>");

// Reads a CSV file as a spreadsheet would, with Python's csv module: the
// rows as JSON, or a line on standard error where the file is not RFC 4180
// UTF-8 with a byte order mark.
const char CsvReader[] = R"(
import csv, json, sys
with open(sys.argv[1], 'rb') as f:
    data = f.read()
if not data.startswith(b'\xef\xbb\xbf'):
    sys.exit('no byte order mark')
if not data.endswith(b'\r\n'):
    sys.exit('the last row does not end with CRLF')
text = data[3:].decode('utf-8')
print(json.dumps(list(csv.reader(text.splitlines(keepends=True), strict=True))))
)";

// Starts the program without a shell, so spaces, quotes and angle brackets in an argument reach it
// as they stand. Arguments that are not valid text cannot be passed this way, because QStringList
// holds characters and not bytes; runReportInShell serves for those.
ProcessRun runReport(const QStringList &arguments)
{
    QProcess process;
    process.start(ReportPath, arguments);
    return finishProcess(&process, ProcessTimeout);
}

// The rows of a CSV file, their cells joined by " | ", and why it cannot be
// read, if it cannot.
QStringList readCsv(const QString &file, QString *error)
{
    // With "-c" the script is passed as an argument, and the file name after it becomes
    // sys.argv[1]. TAVI_PYTHON has to be a string literal that names the interpreter.
    QProcess reader;
    reader.start(QStringLiteral(TAVI_PYTHON), {QStringLiteral("-c"), QLatin1String(CsvReader), file});
    const ProcessRun run = finishProcess(&reader, ProcessTimeout);
    *error = QString::fromUtf8(run.err);
    // When the script fails, its standard output is no JSON, the array is empty and so is the list
    // of rows. An empty result is therefore no proof of an empty file, and the caller has to look
    // at the error first.
    QStringList rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(run.out).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append(cell.toString());
        // Empty cells keep their place between two separators. The row "a", "", "b" becomes "a |
        // | b", so a count of separators also tells the number of columns.
        rows.append(cells.join(QLatin1String(" | ")));
    }
    return rows;
}

// With arguments of any bytes: shell words, where printf makes the bytes.
ProcessRun runReportInShell(const QString &words)
{
    // The program's path is the argument after the command string and so becomes $0, which keeps
    // it out of the shell's parsing. With exec the program replaces the shell, and the exit code
    // is its own. The words are parsed and expanded by the shell, so the caller has to quote them
    // as in a script.
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + words, ReportPath});
    return finishProcess(&process, ProcessTimeout);
}

// The number of a text is what a key such as "H:10" refers to. The numbers 5 and 9 are left free
// and nothing stands at 999, the key used for a text that is not found. Text 0 exists so that a
// key wrongly read as 0 shows up as "Zero" and does not look like a missing text. The two texts
// that start with "XYZ1" hold the name that --naming replaces.
QByteArray languageBinary()
{
    LanguageBinaryWriter writer;
    writer.addText(0, QStringLiteral("Zero"));
    writer.addText(1, QStringLiteral("Main menu"));
    writer.addText(2, QStringLiteral("Settings"));
    writer.addText(3, QStringLiteral("XYZ1 stage"));
    writer.addText(4, QStringLiteral("Help on the stage"));
    writer.addText(6, QStringLiteral("Clear counters"));
    writer.addText(7, QStringLiteral("Measurements"));
    writer.addText(8, QStringLiteral("New stage"));
    writer.addText(10, QStringLiteral("Start value"));
    writer.addText(11, QStringLiteral("Operate delay"));
    writer.addText(12, QStringLiteral("Counter"));
    writer.addText(13, QStringLiteral("XYZ1 mode"));
    writer.addText(20, Markup);
    return writer.toBytes();
}

// The extra item is put inside "Settings", behind "Clear counters". It thus stands two levels
// deep, and its menu path starts with "Main menu > Settings > ". The text has to consist of whole
// item elements, or the menu is no longer well formed.
QByteArray menu(const QByteArray &extraItem = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device name=\"SIM\">\n  <menu>\n"
           "    <item name=\"H:1\" mnode=\"0\" >\n"
           "        <item name=\"H:2\" mnode=\"1\" >\n"
           "            <item name=\"HFB:3:XYZ1:XYZ1\" url=\"content_parameter.html?pmenu=5\" help=\"H:4\" mnode=\"5\" "
           ">\n"
           "            </item>\n"
           "            <item name=\"H:6\" url=\"content_clear.html?pmenu=6\" mnode=\"6\" >\n"
           "            </item>\n"
        + extraItem
        + "        </item>\n"
          "        <item name=\"H:7\" url=\"content_measurements.html?pmenu=9\" mnode=\"9\" >\n"
          "        </item>\n"
          "    </item>\n  </menu>\n</device>\n";
}

QByteArray page(const QByteArray &root, const QByteArray &elements)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + "\n" + elements + "\n</parameters>\n";
}

const QByteArray StageRoot = "<parameters pmenu=\"5\" name=\"HFB:3:XYZ1:XYZ1\" fb=\"XYZ1\">";
const QByteArray StartValue = "<param id=\"5.1\" name=\"H:10\" value=\"1.50\" unit=\"xIn\"/>";
const QByteArray OperateDelay = "<param id=\"5.2\" name=\"H:11\" value=\"40\" unit=\"ms\"/>";

// A small capture as pagecrawler saves one: one tag a line.
Files capture()
{
    // Nine files in all, a number the manifest tests expect in their output ("9 answers saved", "9
    // files"), so a file added here changes those rows too. The fbnames entry gives XYZ1 the ANSI
    // name Q9, which the --naming row relies on.
    return {
        {Menu, menu()},
        {QStringLiteral("en-US-IEC.bin"), languageBinary()},
        {QStringLiteral("cgi/fbnames"), "<fbnames>\n<item id=\"XYZ1\" IEC=\"XYZ1\" ANSI=\"Q9\"/>\n</fbnames>\n"},
        {StagePage, page(StageRoot, StartValue + "\n" + OperateDelay)},
        {ClearPage, page("<parameters pmenu=\"6\" name=\"H:6\">", "<command id=\"6.1\" name=\"H:12\" value=\"0\"/>")},
        {QStringLiteral("cgi/confnodes"), "<confnodes>\n<node mnode=\"0\"/>\n<node mnode=\"1\"/>\n</confnodes>\n"},
        {QStringLiteral("cgi/funclist"), "<funclist>\n<function name=\"XYZ1\" state=\"on\"/>\n</funclist>\n"},
        {QStringLiteral("cgi/io"), "<io>\n<card slot=\"A2\" type=\"COM\">\n<ch nr=\"1\" val=\"1\"/>\n</card>\n</io>\n"},
        {Events, "<events>\n<event id=\"1\" fb=\"XYZ1\" text=\"Start\"/>\n</events>\n"},
    };
}

// The map is taken by value, so the caller's capture stays as it was and calls can be nested, one
// change each.
Files with(Files files, const QString &file, const QByteArray &content)
{
    // The test is for null and not for empty. QByteArray() removes the file from the capture,
    // while "" makes a file of no bytes; the rows "page missing" and "page empty" differ in just
    // this.
    if (content.isNull())
        files.remove(file);
    else
        files.insert(file, content);
    return files;
}

// Menu items as "<depth spaces>label [key]", a page table as its document
// element's line, its headings and one line per row; a cell "text {title}"
// when it has a title, "*" before a changed cell, "!" before a value out of
// range, "[default d]" after one that differs from its default, a row's
// class before it.
class Report
{
public:
    // The HTML has to be well-formed XML for this parser, which is a check of its own: markup that
    // was not escaped tends to break it or to add elements. Empty input, as from a failed run, is
    // not valid either. The queries then find nothing and return empty results, so a test should
    // look at isValid() before it trusts one.
    explicit Report(const QByteArray &html)
    {
        QString error;
        int line = 0;
        // A space between two elements is text the browser shows.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QXmlInputSource source;
        source.setData(html);
        QXmlSimpleReader reader;
        reader.setFeature(QStringLiteral("http://trolltech.com/xml/features/report-whitespace-only-CharData"), true);
        // The reader has to be set up before the document is filled. Without the feature set
        // above, text nodes that consist only of white space are dropped, and words that a space
        // separates on the page would run together in text().
        m_valid = m_document.setContent(&source, &reader, &error, &line);
        QT_WARNING_POP
        if (!m_valid)
            m_error = QStringLiteral("line %1: %2").arg(line).arg(error);
    }

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }

    // Lists the items in document order, with groups before what they contain. The indent is found
    // from the nesting of the page itself and not from a class or number in it.
    QStringList items() const
    {
        QStringList items;
        for (const QDomElement &item :
             elements(section(QStringLiteral("menu")), QStringLiteral("li"), QStringLiteral("item"))) {
            int depth = 0;
            // Counts the li elements around the item up to the document. "Main menu" has none and
            // gets no space, "Settings" lies within it and gets one, and "XYZ1 stage" gets two.
            for (QDomNode up = item.parentNode(); !up.isNull(); up = up.parentNode())
                depth += up.nodeName() == QLatin1String("li") ? 1 : 0;
            items.append(QString(depth, QLatin1Char(' ')) + head(item));
        }
        return items;
    }

    // Where a file stands under several items, the first of them is asked. The result starts with
    // the document element's line, followed by the headings and then the data rows, so the first
    // data row is at index 2. A page without a table gives the single line "no table", as does a
    // file that no item names.
    QStringList table(const QString &file) const
    {
        const QDomElement item = itemOf(file);
        const QList<QDomElement> docs = elements(item, QStringLiteral("div"), QStringLiteral("doc"));
        if (docs.isEmpty())
            return {QStringLiteral("no table")};
        QStringList lines{rootOf(docs.first().firstChildElement(QStringLiteral("p")))};
        for (const QDomElement &row : elements(docs.first(), QStringLiteral("tr"), QString())) {
            const QString rowClass = row.attribute(QStringLiteral("class"));
            // A row is expected to hold heading cells or data cells, not both. The two texts are
            // put together without a separator, so the one that is empty leaves no trace.
            const QString cells = cellsOf(row, QStringLiteral("th")) + cellsOf(row, QStringLiteral("td"));
            // In a comparison the class tells that a whole element came or went, as in "added: 5.3
            // | Counter {H:12} | 1".
            lines.append(rowClass.isEmpty() ? cells : rowClass + QLatin1String(": ") + cells);
        }
        return lines;
    }

    // Of each item that names the file, "table" where the page is shown,
    // else the text of its link and whether it leads to the first of them.
    QStringList pageOf(const QString &file) const
    {
        // Returns one entry per item that names the file, in document order. With three items for
        // one page the expected result is the table once, then two links.
        const QList<QDomElement> items = itemsOf(file);
        QStringList pages;
        for (const QDomElement &item : items) {
            // firstChildElement() on a null element gives a null element again, so a missing step
            // anywhere on the way to the link ends in the "nothing" branch below. The link's
            // address is "#" and an id, hence mid(1) before the lookup. Comparing two QDomElement
            // values asks whether they are the same node, not whether they look alike, which is
            // what tells the first item from another with equal text.
            const QDomElement link = item.firstChildElement(QStringLiteral("div"))
                                         .firstChildElement(QStringLiteral("p"))
                                         .firstChildElement(QStringLiteral("a"));
            if (!elements(item, QStringLiteral("div"), QStringLiteral("doc")).isEmpty())
                pages.append(QStringLiteral("table"));
            else if (link.isNull())
                pages.append(QStringLiteral("nothing"));
            else
                pages.append(link.text()
                             + (toggled(link.attribute(QStringLiteral("href")).mid(1)) == items.first()
                                    ? QLatin1String(", the first")
                                    : QLatin1String(", another")));
        }
        return pages;
    }

    // Returns the notice shown under the first item of the file. It is empty when there is no
    // notice and also when no item names the file, so an empty result alone does not show that the
    // page was read.
    QString problemOf(const QString &file) const
    {
        const QList<QDomElement> problems = elements(itemOf(file), QStringLiteral("p"), QStringLiteral("problem"));
        return problems.isEmpty() ? QString() : problems.first().text();
    }

    // Whether the list of files not read shows open.
    bool problemsOpen() const
    {
        // The browser shows a details element open when the attribute is present, whatever its
        // value. Without a problem section the answer is false as well.
        return section(QStringLiteral("problems"))
            .firstChildElement(QStringLiteral("details"))
            .hasAttribute(QStringLiteral("open"));
    }

    // One line per file that could not be read, in the order of the page. The list is empty for a
    // sound capture, which menuTree uses to check that the plain capture raises no complaint.
    QStringList problems() const
    {
        QStringList lines;
        for (const QDomElement &line : elements(section(QStringLiteral("problems")), QStringLiteral("li"), QString()))
            lines.append(line.text());
        return lines;
    }

    // Each summary table as its title, then one line per row.
    QStringList changes() const
    {
        // Titles carry the number of entries, as in "Changed values (2)", and stand in the same
        // list as the rows. The order of the tables is therefore checked along with their content.
        QStringList lines;
        const QDomElement changes = section(QStringLiteral("changes"));
        for (const QDomElement &table : elements(changes, QStringLiteral("details"), QStringLiteral("summary"))) {
            lines.append(table.firstChildElement(QStringLiteral("summary")).text());
            // The first row of a table holds its headings and is skipped; its cells are th
            // elements and would give an empty line.
            for (const QDomElement &row : elements(table, QStringLiteral("tr"), QString()).mid(1))
                lines.append(cellsOf(row, QStringLiteral("td")));
        }
        // Where there is no table, the section's paragraph stands in for them, as in "No
        // differences.". The list is never empty, so a missing section shows as one empty line.
        if (lines.isEmpty())
            lines.append(changes.firstChildElement(QStringLiteral("p")).text());
        return lines;
    }

    // Each link of the summary as its text, its title and the file of the
    // item it opens.
    QStringList changeLinks() const
    {
        QStringList links;
        for (const QDomElement &link : elements(section(QStringLiteral("changes")), QStringLiteral("a"), QString())) {
            // Follows the link as a click would: the id after "#" names a toggle, the toggle's
            // parent is the item, and the item's label holds the file name. A link that leads
            // nowhere gives an empty file name after the arrow, so a broken link fails the
            // comparison.
            const QDomElement head
                = toggled(link.attribute(QStringLiteral("href")).mid(1)).firstChildElement(QStringLiteral("label"));
            QString file;
            for (QDomElement span = head.firstChildElement(); !span.isNull(); span = span.nextSiblingElement()) {
                if (span.attribute(QStringLiteral("class")) == QLatin1String("file"))
                    file = span.text();
            }
            links.append(
                QStringLiteral("%1 {%2} -> %3").arg(link.text(), link.attribute(QStringLiteral("title")), file));
        }
        return links;
    }

    // Returns the text of the summary's first button, which includes the number of changed pages.
    // It is empty when there is no button, as in a comparison where no page changed.
    QString openChanged() const
    {
        const QList<QDomElement> buttons
            = elements(section(QStringLiteral("changes")), QStringLiteral("button"), QString());
        return buttons.isEmpty() ? QString() : buttons.first().text();
    }

    // The header's warnings, the lines listed below them and its rows as
    // "heading: value", in the order of the page.
    QStringList identities() const
    {
        // Three passes over the section gather the warnings, then the list entries, then the table
        // rows. The "order of the page" holds between these groups only if the page puts them in
        // that order, since each pass goes through the whole section.
        QStringList lines;
        const QDomElement identities = section(QStringLiteral("identities"));
        for (const QDomElement &line : elements(identities, QStringLiteral("p"), QStringLiteral("warning")))
            lines.append(line.text());
        for (const QDomElement &line : elements(identities, QStringLiteral("li"), QString()))
            lines.append(line.text());
        for (const QDomElement &row : elements(identities, QStringLiteral("tr"), QString()))
            lines.append(cellsOf(row, QStringLiteral("th")) + QLatin1String(": ") + cellsOf(row, QStringLiteral("td")));
        return lines;
    }

    // The classes of the item whose head holds the file.
    QString itemClass(const QString &file) const { return itemOf(file).attribute(QStringLiteral("class")); }

    // Counts script elements in the whole document. The report has one of its own, so a second one
    // means that some text from the capture was taken for markup.
    int scripts() const { return m_document.elementsByTagName(QStringLiteral("script")).size(); }

    QString title() const { return m_document.elementsByTagName(QStringLiteral("title")).item(0).toElement().text(); }

private:
    // Finds descendants at any depth, in document order, not just children. An item that contains
    // other items therefore also finds what belongs to those. A null root gives an empty list,
    // which lets the callers pass on the result of a failed lookup.
    static QList<QDomElement> elements(const QDomElement &root, const QString &tag, const QString &className)
    {
        QList<QDomElement> found;
        const QDomNodeList nodes = root.elementsByTagName(tag);
        for (int i = 0; i < nodes.size(); ++i) {
            const QDomElement element = nodes.item(i).toElement();
            // The class attribute is split at spaces and compared word by word. "item" thus
            // matches "item item-changed" but not "item-changed" alone. An empty class name
            // accepts each element with the tag.
            if (className.isEmpty()
                || element.attribute(QStringLiteral("class")).split(QLatin1Char(' ')).contains(className))
                found.append(element);
        }
        return found;
    }

    // An item that can be opened has its head in a label, another has it in a div. The spans of
    // the head become the text: the one of class "label" as it is, the others, key and file, in
    // square brackets.
    static QString head(const QDomElement &item)
    {
        const QDomElement head = item.firstChildElement(QStringLiteral("label")).isNull()
            ? item.firstChildElement(QStringLiteral("div"))
            : item.firstChildElement(QStringLiteral("label"));
        QStringList parts;
        for (QDomElement span = head.firstChildElement(); !span.isNull(); span = span.nextSiblingElement())
            parts.append(span.attribute(QStringLiteral("class")) == QLatin1String("label")
                             ? span.text()
                             : QLatin1Char('[') + span.text() + QLatin1Char(']'));
        // The help text is the title of the head's first element, and it is added in braces at the
        // end of the line. For the stage item this gives "XYZ1 stage [HFB:3:XYZ1:XYZ1] [file]
        // {Help on the stage}".
        const QString help = head.firstChildElement().attribute(QStringLiteral("title"));
        return parts.join(QLatin1Char(' '))
            + (help.isEmpty() ? QString() : QLatin1String(" {") + help + QLatin1Char('}'));
    }

    // The cell's text, "name=value" for each pair of a cell of further
    // attributes.
    static QString cellOf(const QDomElement &cell)
    {
        if (cell.attribute(QStringLiteral("class")) == QLatin1String("more")) {
            QStringList pairs;
            // The children of such a cell alternate between a name and its value, so the loop goes
            // on by two siblings. Values pass through cellOf again and keep their own marks: a
            // changed a33 reads "a33=*0 {was: 33}".
            for (QDomElement name = cell.firstChildElement(); !name.isNull();
                 name = name.nextSiblingElement().nextSiblingElement())
                pairs.append(name.text() + QLatin1Char('=') + cellOf(name.nextSiblingElement()));
            return pairs.join(QLatin1Char(' '));
        }
        // The marks are put on in a fixed order that the expected strings depend on: title, then
        // default behind the text, then "!" and last "*" in front. A value 70000 with default 150
        // and upper bound 60000 becomes "!70000 [default 150]". An attribute that was removed has
        // no text, so a former 0.01 reads "* {was: 0.01}".
        QString text = cell.text();
        if (cell.hasAttribute(QStringLiteral("title")))
            text += QLatin1String(" {") + cell.attribute(QStringLiteral("title")) + QLatin1Char('}');
        const QStringList classes = cell.attribute(QStringLiteral("class")).split(QLatin1Char(' '));
        if (classes.contains(QLatin1String("off-default")))
            text += QLatin1String(" [default ") + cell.attribute(QStringLiteral("data-default")) + QLatin1Char(']');
        if (classes.contains(QLatin1String("out-of-range")))
            text.prepend(QLatin1Char('!'));
        if (classes.contains(QLatin1String("changed")))
            text.prepend(QLatin1Char('*'));
        return text;
    }

    // Goes through the direct children with the tag and steps over others. Cells without text are
    // kept as empty strings, so a row that lacks its last attribute ends in " | ".
    static QString cellsOf(const QDomElement &row, const QString &tag)
    {
        QStringList cells;
        for (QDomElement cell = row.firstChildElement(tag); !cell.isNull(); cell = cell.nextSiblingElement(tag))
            cells.append(cellOf(cell));
        return cells.join(QLatin1String(" | "));
    }

    // The element's name, then "name value" for each attribute.
    static QString rootOf(const QDomElement &line)
    {
        // The first child holds the element's name. Each one after it holds a pair of elements, an
        // attribute's name and its value. An attribute with an empty value leaves a space at the
        // end, so a page element with a="" gives "page | a ".
        QStringList parts{line.firstChildElement().text()};
        for (QDomElement attribute = line.firstChildElement().nextSiblingElement(); !attribute.isNull();
             attribute = attribute.nextSiblingElement()) {
            const QDomElement name = attribute.firstChildElement();
            parts.append(name.text() + QLatin1Char(' ') + cellOf(name.nextSiblingElement()));
        }
        return parts.join(QLatin1String(" | "));
    }

    // Searches by the attribute because QDomDocument::elementById() does not know which attributes
    // are ids and returns a null element. A section that is not there gives a null element too,
    // and queries on it come back empty.
    QDomElement section(const QString &id) const
    {
        const QDomNodeList sections = m_document.elementsByTagName(QStringLiteral("section"));
        for (int i = 0; i < sections.size(); ++i) {
            if (sections.item(i).toElement().attribute(QStringLiteral("id")) == id)
                return sections.item(i).toElement();
        }
        return QDomElement();
    }

    // value(0) gives a null element for an empty list, where first() would not be allowed.
    QDomElement itemOf(const QString &file) const { return itemsOf(file).value(0); }

    QList<QDomElement> itemsOf(const QString &file) const
    {
        QList<QDomElement> items;
        for (const QDomElement &span :
             elements(m_document.documentElement(), QStringLiteral("span"), QStringLiteral("file"))) {
            // A file name counts when it is in the head of an item: the span's parent is the head
            // and the parent of that is the li. The summary tables may show the same file name,
            // and the check of the tag leaves such places out.
            const QDomElement item = span.parentNode().parentNode().toElement();
            if (span.text() == file && item.tagName() == QLatin1String("li"))
                items.append(item);
        }
        return items;
    }

    // The item that the toggle of the id opens.
    QDomElement toggled(const QString &id) const
    {
        // The input stands directly in the li it opens, so its parent is the item. An id that no
        // input has gives a null element, which is equal to no real item.
        const QDomNodeList inputs = m_document.elementsByTagName(QStringLiteral("input"));
        for (int i = 0; i < inputs.size(); ++i) {
            if (inputs.item(i).toElement().attribute(QStringLiteral("id")) == id)
                return inputs.item(i).parentNode().toElement();
        }
        return QDomElement();
    }

    // The elements returned by the private helpers are handles to nodes of this document and not
    // copies. That is why they can be compared for identity and why their parents can be followed.
    QDomDocument m_document;
    bool m_valid = false;
    QString m_error;
};

} // namespace

// Lets Files travel through QVariant, which addColumn and QFETCH need for the columns of that
// type. It has to stand outside the unnamed namespace, because the macro specializes a template of
// Qt.
Q_DECLARE_METATYPE(Files)

class tst_CaptureReport : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot before the others. If a check in it fails, no test is run.
    void initTestCase();
    // Qt Test pairs the slots by name: a slot ending in "_data" fills the table, and the slot
    // without the ending is called once per row. The two names have to stay in step, or the test
    // runs without its rows.
    void menuTree_data();
    void menuTree();
    void pageTables_data();
    void pageTables();
    void pageOfSeveralItems();
    void textsStayText();
    void unreadableFiles_data();
    void unreadableFiles();
    void longProblemList_data();
    void longProblemList();
    void linkedFiles_data();
    void linkedFiles();
    void failures_data();
    void failures();
    void namesNotValidUtf8_data();
    void namesNotValidUtf8();
    void outputFile();
    void compareText_data();
    void compareText();
    void compareReport();
    void compareIdentical();
    void comparePagesAdded();
    void compareMoreAttributes();
    void compareManyAttributes();
    void csv_data();
    void csv();
    void compareCsv();
    void manifestHeader_data();
    void manifestHeader();
    void verify_data();
    void verify();
    void compareDevices_data();
    void compareDevices();

private:
    QString writeCapture(const QString &name, const Files &files) const;
    QStringList csvRows(const QStringList &arguments, int exitCode);
    QString writeManifestCapture(const QString &name, const QString &manifestCase, const Files &changes) const;
    Report report(const Files &files, const QStringList &options = QStringList());

    // Supplies the work directory that the captures are written to and a home directory beside it.
    // outputFile checks that a run leaves nothing in the home directory.
    TestHome m_home;
};

// Stops the run early with a clear reason. Without the program each test would fail with an exit
// code or an empty report that says little about the cause.
void tst_CaptureReport::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(QFileInfo::exists(ReportPath));
}

// Returns the path of the directory, or an empty string when a file could not be written. The map
// is sorted by path, so files are written in that order and not in the order of the initializer.
// An empty map creates no directory.
QString tst_CaptureReport::writeCapture(const QString &name, const Files &files) const
{
    const QString directory = m_home.workPath() + QLatin1Char('/') + name;
    // Rows use the same names over and over ("capture", "old", "new"). Without this step a file
    // that a former row added would still be there, and a row that leaves a page out would find
    // the old one.
    QDir(directory).removeRecursively();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = directory + QLatin1Char('/') + it.key();
        const bool written = path.endsWith(QLatin1Char('/')) ? QDir().mkpath(path) : writeTestFile(path, it.value());
        if (!written)
            return QString();
    }
    return directory;
}

// The rows of the CSV file that the arguments and -o write.
QStringList tst_CaptureReport::csvRows(const QStringList &arguments, int exitCode)
{
    // An earlier table is removed first, so that a run that writes nothing cannot pass with the
    // rows of the one before.
    const QString file = m_home.workPath() + QStringLiteral("/table.csv");
    QFile::remove(file);
    // A wrong exit code or an unreadable file is returned as a single line in place of the rows.
    // The caller's QCOMPARE then fails and prints the message, so no separate error value is
    // needed.
    const ProcessRun run = runReport(QStringList{QStringLiteral("--csv"), QStringLiteral("-o"), file} + arguments);
    if (run.exitCode != exitCode)
        return {QStringLiteral("exit code %1: %2").arg(run.exitCode).arg(QString::fromUtf8(run.err))};
    QString error;
    const QStringList rows = readCsv(file, &error);
    return error.isEmpty() ? rows : QStringList{error};
}

// The small capture with a manifest of the case, then the changes written
// over it (a null content removes the file): "ended", "incomplete",
// "inProgress", "status 404" of the stage page, "other device", "hostile"
// texts, or "none".
QString tst_CaptureReport::writeManifestCapture(const QString &name, const QString &manifestCase,
                                                const Files &changes) const
{
    // The order matters: the capture is written, the manifest is made from that directory, and the
    // changes come last. The manifest thus holds the sizes and checksums from before the changes,
    // and a changed file differs from it. An empty string is returned when a step fails, so
    // callers should check it.
    const QString directory = writeCapture(name, capture());
    CaptureManifest manifest = testManifest(directory);
    // The outcome is filled by position, so the values have to follow the order of the fields in
    // CaptureManifest::Outcome. The header turns the first two into "exit code 4 (some answers
    // never arrived)" and lists the text at the end as a line of its own.
    if (manifestCase == QLatin1String("incomplete")) {
        manifest.outcome = {4,     QStringLiteral("some answers never arrived"),
                            false, 8,
                            2,     100,
                            1,     {QStringLiteral("cgi/parameterex?cmd=read&pmenu=9: lost")}};
    } else if (manifestCase == QLatin1String("inProgress")) {
        // A crawl that was stopped midway: no end time, an outcome with its default values and no
        // files. As nothing is listed, the report has nothing to check the files against, while
        // --verify calls them extra.
        manifest.inProgress = true;
        manifest.ended = QDateTime();
        manifest.outcome = CaptureManifest::Outcome();
        manifest.files.clear();
    } else if (manifestCase == QLatin1String("status 404")) {
        // Just the stage page gets the error status; its file stays in place with its content
        // intact. Whatever the report then says about the page comes from the status and not from
        // the file.
        for (CaptureManifest::File &file : manifest.files)
            file.status = file.path == StagePage ? 404 : file.status;
    } else if (manifestCase == QLatin1String("other device")) {
        // Replaces the SHA-1 thumbprint alone. The subject and the host stay the same, so the
        // comparison has to tell the devices apart by the certificate.
        manifest.certificates.first().sha1 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
    } else if (manifestCase == QLatin1String("hostile")) {
        // Adds markup in two fields that the header shows, and a listed file whose path would lead
        // out of the capture.
        manifest.host = Markup;
        manifest.certificates.first().subject = Markup;
        manifest.files.append({QStringLiteral("../outside"), 1, QString(), 200});
    }
    QString error;
    // "none" writes no manifest at all. The changes below may still put a file with the manifest's
    // name there, which is how the row with an unreadable manifest is made.
    if (manifestCase != QLatin1String("none")
        && !manifest.write(directory + QLatin1Char('/') + CaptureManifest::fileName(), &error))
        return QString();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const QString path = directory + QLatin1Char('/') + it.key();
        // A null content removes the file, another one replaces or adds it. Removing a file that
        // is not in the capture counts as a failure, which catches a misspelt path in a row.
        if (it.value().isNull() ? !QFile::remove(path) : !writeTestFile(path, it.value()))
            return QString();
    }
    return directory;
}

// The options go before the directory. Neither the exit code nor standard error is looked at, so a
// test that cares about them calls runReport itself.
Report tst_CaptureReport::report(const Files &files, const QStringList &options)
{
    // A failed run writes nothing: the report is not valid.
    return Report(runReport(options + QStringList{writeCapture(QStringLiteral("capture"), files)}).out);
}

void tst_CaptureReport::menuTree_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("items");

    // The two leading spaces are the depth that items() computes, as the stage lies within "Main
    // menu" and "Settings". "Measurements" below has one space and no file in brackets, although
    // its url names a pmenu number: that kind of page is not looked up as a parameter page.
    const QString stage = QStringLiteral("  XYZ1 stage [HFB:3:XYZ1:XYZ1] [%1] {Help on the stage}").arg(StagePage);
    const QStringList others{QStringLiteral("  Clear counters [H:6] [%1]").arg(ClearPage),
                             QStringLiteral(" Measurements [H:7]")};
    QTest::newRow("names of the language binary")
        << QStringList()
        << QStringList{QStringLiteral("Main menu [H:1]"), QStringLiteral(" Settings [H:2]"), stage} + others;
    // The search text includes " stage", so just the label changes and the key "HFB:3:XYZ1:XYZ1"
    // beside it stays. The function names stored in the key do not follow the naming.
    QTest::newRow("--naming") << QStringList{QStringLiteral("--naming"), QStringLiteral("ANSI")}
                              << QStringList{QStringLiteral("Main menu [H:1]"), QStringLiteral(" Settings [H:2]"),
                                             QString(stage).replace(QLatin1String("XYZ1 stage"),
                                                                    QLatin1String("Q9 stage"))}
            + others;
}

// Labels resolved as LabelFill resolves them, the keys kept beside them.
void tst_CaptureReport::menuTree()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, items);
    // The member has to be called through this, because the variable being declared has the same
    // name and hides it.
    const Report report = this->report(capture(), options);
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    QCOMPARE(report.items(), items);
    QCOMPARE(report.problems(), QStringList());
}

void tst_CaptureReport::pageTables_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("table");

    // The elements have the same name and no text, so the table has neither an "(element)" nor a
    // "(text)" column. A resolved label carries its key in the title, shown here in braces.
    QTest::newRow("parameter page") << page(StageRoot, StartValue + "\n" + OperateDelay)
                                    << QStringList{"parameters | pmenu 5 | name XYZ1 stage {HFB:3:XYZ1:XYZ1} | fb XYZ1",
                                                   "id | name | value | unit", "5.1 | Start value {H:10} | 1.50 | xIn",
                                                   "5.2 | Operate delay {H:11} | 40 | ms"};
    // Columns appear in the order in which the attributes are first met. The comment is dropped
    // and the CDATA is kept as text: "7 ", the space behind the comment and "units" give "7
    // units" with two spaces. An attribute that an element lacks leaves an empty cell.
    QTest::newRow("names the program does not know, text of elements")
        << QByteArray("<Seite Nummer=\"5\">\n<Wert Schluessel=\"H:12\">7 <!-- x --> <![CDATA[units]]></Wert>\n"
                      "<Grenze oben=\"9\"/>\n<Wert Schluessel=\"H:10\"/>\n</Seite>\n")
        << QStringList{"Seite | Nummer 5", "(element) | Schluessel | oben | (text)",
                       "Wert | Counter {H:12} |  | 7  units", "Grenze |  | 9 | ", "Wert | Start value {H:10} |  | "};
    // A key of the form "H:" is replaced wherever it stands in a value, and the title lists the
    // keys replaced. The longer "HFB:" form is replaced when it is the whole value; inside other
    // text it stays as it is and is not listed.
    QTest::newRow("keys inside values and text")
        << QByteArray("<page>\n<p a=\"see H:10, then H:11\" b=\"HFB:13:XYZ1:XYZ1\">after H:12 comes "
                      "HFB:13:XYZ1:XYZ1</p>\n</page>")
        << QStringList{"page", "a | b | (text)",
                       "see Start value, then Operate delay {H:10 H:11} | XYZ1 mode {HFB:13:XYZ1:XYZ1} "
                       "| after Counter comes HFB:13:XYZ1:XYZ1 {H:12}"};
    // A child element gets a row of its own below its parent. As the names differ, the "(element)"
    // column appears to tell the rows apart.
    QTest::newRow("nested elements") << QByteArray("<io>\n<card slot=\"A2\">\n<ch nr=\"1\"/>\n</card>\n</io>")
                                     << QStringList{"io", "(element) | slot | nr", "card | A2 | ", "ch |  | 1"};
    QTest::newRow("unknown key and empty value") << QByteArray("<page a=\"\">\n<p a=\"H:999\" b=\"\"/>\n</page>")
                                                 << QStringList{"page | a ", "a | b", "String Not Found {H:999} | "};
    // Numbers are compared by value: 1.50 equals the default 1.5, and 9 equals 9.0. In row 2 the
    // value 40 lies within 20 to 60000 and just differs from 150, while 70000 in row 3 is also
    // beyond the bound. In row 4, -5 is below -1. Texts can differ from a default, but bounds that
    // are no numbers give no mark. An empty or absent value gets no mark, and neither does an
    // empty default.
    QTest::newRow("value cues: differs from the default, out of range, numbers as numbers")
        << QByteArray("<page>\n"
                      "<p id=\"1\" value=\"1.50\" default=\"1.5\" min=\"0\" max=\"5\"/>\n"
                      "<p id=\"2\" value=\"40\" default=\"150\" min=\"20\" max=\"60000\"/>\n"
                      "<p id=\"3\" value=\"70000\" default=\"150\" min=\"20\" max=\"60000\"/>\n"
                      "<p id=\"4\" value=\"-5\" min=\"-1\" max=\"10\"/>\n"
                      "<p id=\"5\" value=\"9\" default=\"9.0\" min=\"1\" max=\"10\"/>\n"
                      "<p id=\"6\" value=\"On\" default=\"Off\" min=\"a\" max=\"b\"/>\n"
                      "<p id=\"7\" value=\"H:10\" default=\"H:11\"/>\n"
                      "<p id=\"8\" value=\"\" default=\"3\" min=\"5\"/>\n"
                      "<p id=\"9\" default=\"3\" min=\"5\"/>\n"
                      "<p id=\"10\" value=\"2\" default=\"\" min=\"x\" max=\"inf\"/>\n"
                      "</page>")
        << QStringList{"page",
                       "id | value | default | min | max",
                       "1 | 1.50 | 1.5 | 0 | 5",
                       "2 | 40 [default 150] | 150 | 20 | 60000",
                       "3 | !70000 [default 150] | 150 | 20 | 60000",
                       "4 | !-5 |  | -1 | 10",
                       "5 | 9 | 9.0 | 1 | 10",
                       "6 | On [default Off] | Off | a | b",
                       "7 | Start value {H:10} [default Operate delay] | Operate delay {H:11} |  | ",
                       "8 |  | 3 | 5 | ",
                       "9 |  | 3 | 5 | ",
                       "10 | 2 |  | x | inf"};
    // The marks depend on the attribute names. There is a max of 5 and a 70000 in the row, but
    // without an attribute called "value" nothing is compared.
    QTest::newRow("no cues where the attributes have other names")
        << QByteArray("<page>\n<p id=\"1\" Wert=\"70000\" Vorgabe=\"150\" max=\"5\"/>\n</page>")
        << QStringList{"page", "id | Wert | Vorgabe | max", "1 | 70000 | 150 | 5"};
    // Read as id 0 they would show the text of H:0.
    QTest::newRow("ids no language binary holds")
        << QByteArray("<page>\n<p a=\"H:4294967296\" b=\"H:99999999999999999999\"/>\n<p a=\"H:0\"/>\n</page>")
        << QStringList{"page", "a | b", "String Not Found {H:4294967296} | String Not Found {H:99999999999999999999}",
                       "Zero {H:0} | "};
    // Builds 34 attributes, two more than there are columns. The first 32 get a heading each, and
    // a33 and a34 share the last cell as "a33=33 a34=34". The second element has just a2 and a34,
    // so its row is empty but for these two, and the shared cell leaves out a33.
    QByteArray wide = "<p";
    QStringList headings{QStringLiteral("(element)")};
    QStringList first{QStringLiteral("p")};
    QStringList second{QStringLiteral("q")};
    for (int i = 1; i <= MaxColumns + 2; ++i) {
        wide += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
        if (i <= MaxColumns) {
            headings.append(QStringLiteral("a%1").arg(i));
            first.append(QString::number(i));
            second.append(i == 2 ? QStringLiteral("x") : QString());
        }
    }
    headings.append(QStringLiteral("(more attributes)"));
    first.append(QStringLiteral("a33=33 a34=34"));
    second.append(QStringLiteral("a34=Start value {H:10}"));
    QTest::newRow("more attribute names than columns")
        << QByteArray("<page>\n" + wide + "/>\n<q a34=\"H:10\" a2=\"x\"/>\n</page>")
        << QStringList{QStringLiteral("page"), headings.join(QLatin1String(" | ")), first.join(QLatin1String(" | ")),
                       second.join(QLatin1String(" | "))};
}

void tst_CaptureReport::pageTables()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, table);
    // The page's content is replaced under its own name, so the menu still finds it and the item
    // keeps its place.
    const Report report = this->report(with(capture(), StagePage, document));
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    QCOMPARE(report.table(StagePage), table);
}

// Shown once, under the first item; the others link to it.
void tst_CaptureReport::pageOfSeveralItems()
{
    // With the item added twice, three items name the same file. The two new ones have the label
    // of text 8, while their link shows the label of the item that holds the table.
    const QByteArray again = "<item name=\"H:8\" url=\"content_parameter.html?pmenu=5\" >\n</item>\n";
    const Report report = this->report(with(capture(), Menu, menu(again + again)));
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    QCOMPARE(report.pageOf(StagePage),
             (QStringList{QStringLiteral("table"), QStringLiteral("XYZ1 stage, the first"),
                          QStringLiteral("XYZ1 stage, the first")}));
    // The four lines are the document element, the headings and the two parameters. They come from
    // the first item, which is the one table() asks.
    QCOMPARE(report.table(StagePage).size(), 4);
}

// Texts of the capture, of the language binary and of the directory name
// come out as text: the page holds its own script and nothing else.
void tst_CaptureReport::textsStayText()
{
    // The text is escaped once so that the capture itself is well-formed XML. The program reads it
    // back to the raw characters and has to escape them again when it writes the report.
    const QByteArray markup = Markup.toHtmlEscaped().toUtf8();
    const Files files
        = with(with(capture(), StagePage,
                    page(StageRoot, "<param id=\"5.1\" name=\"H:20\" value=\"" + markup + "\">" + markup + "</param>")),
               Menu, menu("<item name=\"H:20\" url=\"content_parameter.html?pmenu=&lt;script&gt;\" >\n</item>\n"));
    // The slash in "</script>" splits the name into two directory levels, and the title has to
    // show the whole path with its markup. The url in the menu item holds escaped angle brackets
    // as well, so a file name made from it becomes text of the page.
    const QString directory = writeCapture(QStringLiteral("<script>x</script>&\""), files);
    const ProcessRun run = runReport({directory});
    QCOMPARE(run.exitCode, 0);
    const Report report(run.out);
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    QCOMPARE(report.scripts(), 1);
    QCOMPARE(report.title(), QStringLiteral("Capture ") + directory);
    // Index 2 is the first data row. The four cells are the id, the name with its key, the value
    // and the element's text; the last three are the same text that came by three ways.
    QCOMPARE(report.table(StagePage).at(2), QStringLiteral("5.1 | %1 {H:20} | %1 | %1").arg(Markup));
    QVERIFY(
        report.items().contains(QStringLiteral("  %1 [H:20] [cgi/parameterex_cmd_read_pmenu_<script>]").arg(Markup)));
    // Looks at the raw bytes in addition to the parsed page. This also covers places that the
    // count of script elements does not, such as the inside of the page's own script.
    QVERIFY(!run.out.contains("<script>alert"));
}

void tst_CaptureReport::unreadableFiles_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("table");

    const QStringList stageTable{"parameters | pmenu 5 | name XYZ1 stage {HFB:3:XYZ1:XYZ1} | fb XYZ1",
                                 "id | name | value | unit", "5.1 | Start value {H:10} | 1.50 | xIn",
                                 "5.2 | Operate delay {H:11} | 40 | ms"};
    // The table as it looks without the language binary: each resolved text is replaced, and the
    // keys in braces and the plain values stay. The pattern ends in a space, which the replacement
    // puts back, so "Start value {H:10}" becomes "String Not Found {H:10}".
    QStringList untranslated = stageTable;
    untranslated.replaceInStrings(QRegularExpression(QStringLiteral("(XYZ1 stage|Start value|Operate delay) ")),
                                  QStringLiteral("String Not Found "));
    const QString endOfFile = QStringLiteral("damaged: unexpected end of file at line %1");
    const QByteArray stagePage = capture().value(StagePage);

    QTest::newRow("page missing") << with(capture(), StagePage, QByteArray()) << StagePage
                                  << QStringList{StagePage + QLatin1String(" (XYZ1 stage): missing")}
                                  << StagePage + QLatin1String(": missing") << QStringList{QStringLiteral("no table")};
    QTest::newRow("page damaged: what was read is shown")
        << with(capture(), StagePage, stagePage.left(stagePage.indexOf("unit=\"ms\""))) << StagePage
        << QStringList{StagePage + QLatin1String(" (XYZ1 stage): ") + endOfFile.arg(4)}
        << StagePage + QLatin1String(": ") + endOfFile.arg(4) << QStringList(stageTable.mid(0, 3));
    // The empty string makes a file of no bytes, while the null array in the row above removes the
    // file. The first is damaged, the second missing.
    QTest::newRow("page empty") << with(capture(), StagePage, "") << StagePage
                                << QStringList{StagePage + QLatin1String(" (XYZ1 stage): ") + endOfFile.arg(1)}
                                << StagePage + QLatin1String(": ") + endOfFile.arg(1)
                                << QStringList{QStringLiteral("no table")};
    // A text of 4000 characters used 300 times gives 1,200,000 characters, more than the bound of
    // 1,048,576. The file itself is small, so the bound has to be on the expanded text and not on
    // the size of the file.
    const QString expansion = QStringLiteral("damaged: entities expand to more than 1048576 characters at line 1");
    QTest::newRow("page of entities expanding beyond the bound")
        << with(capture(), StagePage,
                "<!DOCTYPE p [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><p>" + QByteArray("&e;").repeated(300)
                    + "</p>")
        << StagePage << QStringList{StagePage + QLatin1String(" (XYZ1 stage): ") + expansion}
        << StagePage + QLatin1String(": ") + expansion << QStringList{QStringLiteral("no table")};
    const QString directory = QStringLiteral("unreadable: not a regular file");
    // The file has to be taken out before the path with the slash is added. Otherwise both would
    // be written, the file first, and the directory could not be created in its place.
    QTest::newRow("page is a directory") << with(with(capture(), StagePage, QByteArray()), StagePage + QLatin1Char('/'),
                                                 "")
                                         << StagePage
                                         << QStringList{StagePage + QLatin1String(" (XYZ1 stage): ") + directory}
                                         << StagePage + QLatin1String(": ") + directory
                                         << QStringList{QStringLiteral("no table")};
    // Inside the capture, but no crawl saves a name with "..".
    const QString dotsPage = QStringLiteral("cgi/parameterex_cmd_read_pmenu_73..2");
    const QString unsafe = QStringLiteral("missing: not read, \"..\" in the name");
    // The file is really there with sound content, so that the message can come from the name
    // alone.
    QTest::newRow("page name unsafe") << with(
        with(capture(), Menu, menu("<item name=\"H:8\" url=\"content_parameter.html?pmenu=73..2\" >\n</item>\n")),
        dotsPage, stagePage) << dotsPage
                                      << QStringList{dotsPage + QLatin1String(" (New stage): ") + unsafe}
                                      << dotsPage + QLatin1String(": ") + unsafe
                                      << QStringList{QStringLiteral("no table")};
    // What a menu item names must not reach out of the capture.
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/secret"), "<secret a=\"1\"/>"));
    // From "cgi/parameterex_cmd_read_pmenu_" the three ".." lead to cgi, then to the capture, then
    // to the work directory, where the file "secret" was just written. The row also creates the
    // directory that ends in "pmenu_", since the system resolves ".." only through directories
    // that exist.
    const QString escaping = QStringLiteral("cgi/parameterex_cmd_read_pmenu_/../../../secret");
    QTest::newRow("page name leads out of the capture")
        << with(with(capture(), Menu,
                     menu("<item name=\"H:8\" url=\"content_parameter.html?pmenu=/../../../secret\" >\n</item>\n")),
                QStringLiteral("cgi/parameterex_cmd_read_pmenu_/"), "")
        << escaping << QStringList{escaping + QLatin1String(" (New stage): ") + unsafe}
        << escaping + QLatin1String(": ") + unsafe << QStringList{QStringLiteral("no table")};
    QTest::newRow("list missing") << with(capture(), Events, QByteArray()) << Events
                                  << QStringList{Events + QLatin1String(" (Events): missing")}
                                  << Events + QLatin1String(": missing") << QStringList{QStringLiteral("no table")};
    // A problem of the language binary belongs to no single page, so it is listed at the top and
    // the page's own notice is empty. The page is still shown, with its keys in the titles.
    QTest::newRow("language binary missing")
        << with(capture(), QStringLiteral("en-US-IEC.bin"), QByteArray()) << StagePage
        << QStringList{QStringLiteral("en-US-IEC.bin: missing; texts it lacks show as \"String Not Found\"")}
        << QString() << untranslated;
    QTest::newRow("language binary damaged")
        << with(capture(), QStringLiteral("en-US-IEC.bin"), languageBinary().left(20)) << StagePage
        << QStringList{QStringLiteral("en-US-IEC.bin: damaged; texts it lacks show as \"String Not Found\"")}
        << QString() << untranslated;
    // The menu ends before "Clear counters", with the stage's item complete. The stage page is
    // therefore shown as usual, and the single problem is the menu itself.
    QTest::newRow("menu damaged: the items before the damage")
        << with(capture(), Menu, menu().left(menu().indexOf("<item name=\"H:6\""))) << StagePage
        << QStringList{QStringLiteral("cgi/menu: damaged; the items before the damage are shown")} << QString()
        << stageTable;
}

// Shown as such; the report is still written, with a warning record.
void tst_CaptureReport::unreadableFiles()
{
    QFETCH(Files, files);
    QFETCH(QString, file);
    QFETCH(QStringList, problems);
    QFETCH(QString, notice);
    QFETCH(QStringList, table);
    // A file that cannot be read does not make the report fail: the exit code stays 0. The problem
    // is told in the page, in a warning record and in a line with the number of files.
    const ProcessRun run = runReport({writeCapture(QStringLiteral("capture"), files)});
    QCOMPARE(run.exitCode, 0);
    const Report report(run.out);
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    QCOMPARE(report.problems(), problems);
    QCOMPARE(report.problemOf(file), notice);
    QCOMPARE(report.table(file), table);
    QVERIFY2(run.err.contains("warning Simulator/CaptureReport/CaptureReportMain"), run.err.constData());
    // The number is taken from the list the row expects, so the message and the list in the page
    // have to agree.
    const QString line
        = QStringLiteral("capturereport: %1 file(s) of the capture could not be read").arg(problems.size());
    QVERIFY2(run.err.contains(line.toUtf8()), run.err.constData());
}

void tst_CaptureReport::longProblemList_data()
{
    QTest::addColumn<int>("missing");
    QTest::addColumn<bool>("open");

    // The list of events is missing too, so the two rows give 20 and 21 lines. A list of 20 lines
    // is still open and one of 21 is folded.
    QTest::newRow("short, open") << 19 << true;
    QTest::newRow("long, folded") << 20 << false;
}

// Pages missing and, one more line, the list of events.
void tst_CaptureReport::longProblemList()
{
    QFETCH(int, missing);
    QFETCH(bool, open);
    QByteArray items;
    // The numbers start at 100 to keep clear of the pages the small capture already has, so each
    // new item names a file that does not exist.
    for (int i = 0; i < missing; ++i)
        items += "<item name=\"H:8\" url=\"content_parameter.html?pmenu=" + QByteArray::number(100 + i)
            + "\" >\n</item>\n";
    const Report report = this->report(with(with(capture(), Menu, menu(items)), Events, QByteArray()));
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    QCOMPARE(report.problems().size(), missing + 1);
    QCOMPARE(report.problemsOpen(), open);
}

// The target is relative to the work directory. The last row reaches the capture itself through a
// link: a check that compared the page's resolved path with the unresolved name of the capture
// would wrongly take the page for one outside.
void tst_CaptureReport::linkedFiles_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("linkedCapture");
    QTest::addColumn<QString>("problem");

    QTest::newRow("page linked to a file outside")
        << QStringLiteral("outside-page") << false
        << StagePage + QLatin1String(": missing: not read, a link leads out of the capture");
    QTest::newRow("page linked to a file inside") << QStringLiteral("capture/cgi/copy") << false << QString();
    QTest::newRow("capture reached through a link") << QStringLiteral("capture/cgi/copy") << true << QString();
}

// A page file that is a symbolic link is read only where it stays inside.
void tst_CaptureReport::linkedFiles()
{
    QFETCH(QString, target);
    QFETCH(bool, linkedCapture);
    QFETCH(QString, problem);
    const QString work = m_home.workPath();
    const QByteArray stagePage = capture().value(StagePage);
    // The capture gets a second file with the same content as the stage page. The rows with a link
    // inside can then expect the full table.
    const QString directory
        = writeCapture(QStringLiteral("capture"), with(capture(), QStringLiteral("cgi/copy"), stagePage));
    QVERIFY(writeTestFile(work + QStringLiteral("/outside-page"), stagePage));
    // The page file has to go first, because QFile::link() does not replace a file that exists.
    // The link is made with an absolute target, so it does not depend on the current directory.
    QVERIFY(QFile::remove(directory + QLatin1Char('/') + StagePage));
    QVERIFY(QFile::link(work + QLatin1Char('/') + target, directory + QLatin1Char('/') + StagePage));
    const QString link = work + QStringLiteral("/capture-link");
    // The link of an earlier row would make the creation below fail. Removing it takes away the
    // link and not the capture it leads to.
    QFile::remove(link);
    QVERIFY(!linkedCapture || QFile::link(directory, link));

    const ProcessRun run = runReport({linkedCapture ? link : directory});
    QCOMPARE(run.exitCode, 0);
    const Report report(run.out);
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    QCOMPARE(report.problemOf(StagePage), problem);
    // Four lines mean that the table is shown; one line is the "no table" of a page that was not
    // read.
    QCOMPARE(report.table(StagePage).size(), problem.isEmpty() ? 4 : 1);
}

// The exit codes tell kinds of failure apart. Wrong use of the command line gives 255 and a
// capture that cannot be read gives 1. A comparison that cannot be made and an output that cannot
// be written give 2, so that 1 keeps its meaning of "changes found" in a comparison.
void tst_CaptureReport::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString work = m_home.workPath();
    const QString good = writeCapture(QStringLiteral("good"), capture());
    QVERIFY(writeTestFile(work + QStringLiteral("/plain-file"), "x"));
    QTest::newRow("no argument") << QStringList() << 255 << QStringLiteral("capturereport: missing <capture-dir>");
    QTest::newRow("two captures without --compare")
        << QStringList{good, good} << 255 << QStringLiteral("one capture directory is needed");
    QTest::newRow("--compare with one capture") << QStringList{QStringLiteral("--compare"), good} << 255
                                                << QStringLiteral("--compare needs the old and the new");
    QTest::newRow("--text without --compare") << QStringList{QStringLiteral("--text"), good} << 255
                                              << QStringLiteral("--text lists the changes of --compare");
    // The naming is checked against the capture's own fbnames document, which has just IEC and
    // ANSI. Although the capture has to be read for it, this counts as wrong use and gives 255.
    QTest::newRow("naming the capture does not have")
        << QStringList{QStringLiteral("--naming"), QStringLiteral("DIN"), good} << 255
        << QStringLiteral("capturereport: unknown naming 'DIN': the fbnames document of %1 has ").arg(good);
    QTest::newRow("--text with --csv") << QStringList{QStringLiteral("--compare"), QStringLiteral("--text"),
                                                      QStringLiteral("--csv"), good, good}
                                       << 255 << QStringLiteral("--text and --csv are two forms of the output");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour"), good} << 255
                                    << QStringLiteral("capturereport: unknown option '--colour'");
    QTest::newRow("no such directory")
        << QStringList{work + QStringLiteral("/none")} << 1
        << QStringLiteral("cannot read the capture %1/none: no such directory").arg(work);
    QTest::newRow("a file") << QStringList{work + QStringLiteral("/plain-file")} << 1
                            << QStringLiteral("plain-file: not a directory");
    QTest::newRow("no menu file") << QStringList{writeCapture(QStringLiteral("no-menu"),
                                                              with(capture(), Menu, QByteArray()))}
                                  << 1 << QStringLiteral("no-menu: no menu: cgi/menu missing");
    QTest::newRow("menu without items") << QStringList{writeCapture(QStringLiteral("empty-menu"),
                                                                    with(capture(), Menu, "<device><menu/></device>"))}
                                        << 1 << QStringLiteral("empty-menu: no menu: cgi/menu holds no menu item");
    // A comparison answers trouble with 2, as diff does.
    QTest::newRow("old capture of a comparison")
        << QStringList{QStringLiteral("--compare"), work + QStringLiteral("/none"), good} << 2
        << QStringLiteral("none: no such directory");
    QTest::newRow("new capture of a comparison")
        << QStringList{QStringLiteral("--compare"), QStringLiteral("--text"), good, work + QStringLiteral("/none")} << 2
        << QStringLiteral("none: no such directory");
    // The directory of the output file does not exist. The expected text ends after the colon,
    // because the reason that follows comes from the system.
    QTest::newRow("output cannot be created")
        << QStringList{QStringLiteral("-o"), work + QStringLiteral("/none/report.html"), good} << 2
        << QStringLiteral("capturereport: cannot write %1/none/report.html: ").arg(work);
    QTest::newRow("output of a comparison cannot be created")
        << QStringList{QStringLiteral("--compare"),
                       QStringLiteral("--text"),
                       QStringLiteral("-o"),
                       work + QStringLiteral("/none/changes.txt"),
                       good,
                       good}
        << 2 << QStringLiteral("capturereport: cannot write %1/none/changes.txt: ").arg(work);
}

void tst_CaptureReport::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const ProcessRun run = runReport(arguments);
    QCOMPARE(run.exitCode, exitCode);
    // A failure must not leave part of a report on standard output, where a script could take it
    // for a whole one.
    QVERIFY(run.out.isEmpty());
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
}

void tst_CaptureReport::namesNotValidUtf8_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString good = writeCapture(QStringLiteral("good"), capture());
    // The byte 0xFF occurs nowhere in valid UTF-8. The name is put together as bytes and the
    // directory is renamed with std::rename, since a QString could not carry that byte to a Qt
    // function.
    const QByteArray invalid = QFile::encodeName(m_home.workPath()) + "/capture\xff";
    QVERIFY(std::rename(QFile::encodeName(writeCapture(QStringLiteral("capture"), capture())).constData(),
                        invalid.constData())
            == 0);
    // A second capture has the name that the first one turns into when its byte is read as U+FFFD.
    // A program that went on with the converted text would find this capture and succeed with the
    // wrong one. The call has to stand here, as the variable declared next hides the function
    // capture().
    QVERIFY(!writeCapture(QStringLiteral("capture\uFFFD"), capture()).isEmpty());
    // printf writes the byte from its octal form: 377 is 0xFF. The names are relative, so the test
    // depends on the current directory being the work directory of m_home.
    const QString capture = QStringLiteral("\"$(printf 'capture\\377')\"");
    const QString output = QStringLiteral("\"$(printf 'out\\377.html')\"");
    const QString unusable = QStringLiteral("cannot read the capture capture\uFFFD: the name is not valid UTF-8");
    const QString unwritable = QStringLiteral("cannot write out\uFFFD.html: the name is not valid UTF-8");
    QTest::newRow("capture") << capture << 1 << unusable;
    QTest::newRow("old capture of a comparison") << QStringLiteral("--compare %1 good").arg(capture) << 2 << unusable;
    QTest::newRow("output") << QStringLiteral("-o %1 good").arg(output) << 2 << unwritable;
    QTest::newRow("output after =") << QStringLiteral("--output=%1 good").arg(output) << 2 << unwritable;
    // The octal bytes 357 277 275 are EF BF BD, the UTF-8 form of U+FFFD. This is the opposite
    // case: the name is valid though it holds that character, so the run has to succeed and a test
    // for the character alone would be wrong.
    QTest::newRow("a valid name that holds U+FFFD")
        << QStringLiteral("-o \"$(printf 'out\\357\\277\\275.html')\" \"$(printf 'capture\\357\\277\\275')\"") << 0
        << QString();
}

// Qt reads such a name as text with U+FFFD in place of the bytes, under the
// C locale too, and that text names another file: the name is refused.
void tst_CaptureReport::namesNotValidUtf8()
{
    QFETCH(QString, words);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // Removes what an earlier row wrote, so that the check at the end speaks about this run.
    QFile::remove(QStringLiteral("out\uFFFD.html"));
    const ProcessRun run = runReportInShell(words);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    // The file with U+FFFD in its name is what a lossy conversion of the refused name would
    // create. It may exist only after the row that asks for it by its valid name.
    QCOMPARE(QFileInfo::exists(QStringLiteral("out\uFFFD.html")), exitCode == 0);
}

// The file appears whole or not at all; standard output stays empty.
void tst_CaptureReport::outputFile()
{
    const QString output = m_home.workPath() + QStringLiteral("/report.html");
    const ProcessRun run
        = runReport({QStringLiteral("-o"), output, writeCapture(QStringLiteral("capture"), capture())});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.isEmpty());
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Report report(file.readAll());
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    // The five items of the small menu: the main menu, the settings, the stage, the clear page and
    // the measurements.
    QCOMPARE(report.items().size(), 5);
    // The filter includes hidden and system entries, so a settings or cache file with a leading
    // dot is found too.
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(m_home.homePath()).entryList(everything), QStringList());
}

void tst_CaptureReport::compareText_data()
{
    QTest::addColumn<Files>("before");
    QTest::addColumn<Files>("after");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("exitCode");

    const Files base = capture();
    // A page is named by its menu path and its file. The lines below append the element, the
    // attribute and both values, separated by " | ".
    const QString stage = QStringLiteral("Main menu > Settings > XYZ1 stage (%1)").arg(StagePage);
    const QString changed = QStringLiteral("changed: ") + stage;
    QTest::newRow("identical captures") << base << base << QStringList{QStringLiteral("no changes")} << 0;
    QTest::newRow("changed value, with its unit")
        << base
        << with(base, StagePage,
                page(StageRoot, StartValue + "\n<param id=\"5.2\" name=\"H:11\" value=\"60\" unit=\"ms\"/>"))
        << QStringList{changed + QLatin1String(" | Operate delay (id 5.2) | value (ms): \"40\" -> \"60\"")} << 1;
    // The unit is a key here and shows as its text, "Counter". It goes with min, max and default
    // as it does with the value, while step gets none. The four lines follow the order of the
    // attributes in the element.
    QTest::newRow("bounds and default with the unit, other attributes without")
        << with(base, StagePage,
                page(StageRoot,
                     "<param id=\"5.1\" name=\"H:10\" unit=\"H:12\" min=\"1\" max=\"5\" default=\"2\" "
                     "step=\"1\"/>"))
        << with(base, StagePage,
                page(StageRoot,
                     "<param id=\"5.1\" name=\"H:10\" unit=\"H:12\" min=\"0\" max=\"9\" default=\"3\" "
                     "step=\"2\"/>"))
        << QStringList{changed + QLatin1String(" | Start value (id 5.1) | min (Counter): \"1\" -> \"0\""),
                       changed + QLatin1String(" | Start value (id 5.1) | max (Counter): \"5\" -> \"9\""),
                       changed + QLatin1String(" | Start value (id 5.1) | default (Counter): \"2\" -> \"3\""),
                       changed + QLatin1String(" | Start value (id 5.1) | step: \"1\" -> \"2\"")}
        << 1;
    // The element is matched by its id, and its label is taken from the new version. Where a key
    // changed, the text and the key of both sides are given. Attributes of the new version come
    // first, in their order, and the removed unit comes last. The value is the same and gives no
    // line.
    QTest::newRow("changed key, attribute added and removed")
        << base
        << with(base, StagePage,
                page(StageRoot, "<param id=\"5.1\" name=\"H:12\" value=\"1.50\" step=\"1\"/>\n" + OperateDelay))
        << QStringList{changed
                           + QLatin1String(" | Counter (id 5.1) | name: \"Start value\" [H:10] -> \"Counter\" [H:12]"),
                       changed + QLatin1String(" | Counter (id 5.1) | step: (absent) -> \"1\""),
                       changed + QLatin1String(" | Counter (id 5.1) | unit: \"xIn\" -> (absent)")}
        << 1;
    // The id decides which elements belong together, so their order in the page is no change.
    QTest::newRow("elements matched by id after reordering")
        << base << with(base, StagePage, page(StageRoot, OperateDelay + "\n" + StartValue))
        << QStringList{QStringLiteral("no changes")} << 0;
    QTest::newRow("reordered and changed")
        << base
        << with(base, StagePage, page(StageRoot, OperateDelay + "\n" + QByteArray(StartValue).replace("1.50", "2.00")))
        << QStringList{changed + QLatin1String(" | Start value (id 5.1) | value (xIn): \"1.50\" -> \"2.00\"")} << 1;
    // Elements without an id are numbered among those of the same name, so the other element
    // moving to the front has no effect. The rows are 1, 2 before and 1, 5, 2 after: the second
    // changes from 2 to 5, and the third counts as added although its value was there before.
    QTest::newRow("elements without id matched by position among their name")
        << with(base, StagePage, page(StageRoot, "<row a=\"1\"/>\n<row a=\"2\"/>\n<other a=\"3\"/>"))
        << with(base, StagePage, page(StageRoot, "<other a=\"3\"/>\n<row a=\"1\"/>\n<row a=\"5\"/>\n<row a=\"2\"/>"))
        << QStringList{changed + QLatin1String(" | (row #2) | a: \"2\" -> \"5\""),
                       QStringLiteral("element added: ") + stage + QLatin1String(" | (row #3)")}
        << 1;
    // Elements added are listed before elements removed, and each is one line without its
    // attributes.
    QTest::newRow("element added and removed")
        << base
        << with(base, StagePage, page(StageRoot, StartValue + "\n<param id=\"5.3\" name=\"H:12\" value=\"1\"/>"))
        << QStringList{QStringLiteral("element added: ") + stage + QLatin1String(" | Counter (id 5.3)"),
                       QStringLiteral("element removed: ") + stage + QLatin1String(" | Operate delay (id 5.2)")}
        << 1;
    // A line break in a value is written as a backslash and "n", and quotes get a backslash, so
    // one change stays on one line of output. The element has no name attribute, so the id alone
    // stands for it.
    QTest::newRow("text of an element, escaped to one line")
        << with(base, Events, "<events>\n<event id=\"1\">Start\nof stage</event>\n</events>")
        << with(base, Events, "<events>\n<event id=\"1\">Start \"2\"</event>\n</events>")
        << QStringList{QStringLiteral("changed: Events (cgi/eventex_cmd_all) | (id 1) | (text): "
                                      "\"Start\\nof stage\" -> \"Start \\\"2\\\"\"")}
        << 1;
    QTest::newRow("page added, menu item added")
        << base
        << with(with(base, Menu,
                     menu("<item name=\"H:8\" url=\"content_parameter.html?pmenu=7\" mnode=\"7\" >\n</item>\n")),
                QStringLiteral("cgi/parameterex_cmd_read_pmenu_7"), page("<parameters>", "<param id=\"7.1\"/>"))
        << QStringList{QStringLiteral(
                           "page added: Main menu > Settings > New stage (cgi/parameterex_cmd_read_pmenu_7)"),
                       QStringLiteral("menu item added: Main menu > Settings > New stage [H:8]")}
        << 1;
    // The old capture has the menu item for page 7 but no file for it. The page is gone from the
    // new menu, so it is reported as removed and not as a file that could not be compared; the
    // exit code is 1.
    QTest::newRow("page removed, menu item removed")
        << with(base, Menu, menu("<item name=\"H:8\" url=\"content_parameter.html?pmenu=7\" mnode=\"7\" >\n</item>\n"))
        << base
        << QStringList{QStringLiteral(
                           "page removed: Main menu > Settings > New stage (cgi/parameterex_cmd_read_pmenu_7)"),
                       QStringLiteral("menu item removed: Main menu > Settings > New stage [H:8]")}
        << 1;
    // What could not be compared may have changed: neither "the same" nor
    // "changed" can be said.
    QTest::newRow("page missing in the new capture")
        << base << with(base, StagePage, QByteArray())
        << QStringList{QStringLiteral("not compared: ") + stage + QLatin1String(": new capture: missing")} << 2;
    // Trouble outranks change: the changed value is listed, but the exit code is 2. A page that is
    // missing on both sides is not taken for equal, and the reasons of the two captures stand in
    // one line.
    QTest::newRow("page missing in both, a value changed")
        << with(base, ClearPage, QByteArray())
        << with(with(base, ClearPage, QByteArray()), StagePage,
                page(StageRoot, StartValue + "\n<param id=\"5.2\" name=\"H:11\" value=\"60\" unit=\"ms\"/>"))
        << QStringList{changed + QLatin1String(" | Operate delay (id 5.2) | value (ms): \"40\" -> \"60\""),
                       QStringLiteral("not compared: Main menu > Settings > Clear counters (%1): old capture: missing; "
                                      "new capture: missing")
                           .arg(ClearPage)}
        << 2;
    // No page differs in its content, yet the exit code is 2 because a file of one capture could
    // not be read.
    QTest::newRow("language binary missing in the old capture")
        << with(base, QStringLiteral("en-US-IEC.bin"), QByteArray()) << base
        << QStringList{QStringLiteral("no changes")} << 2;
}

void tst_CaptureReport::compareText()
{
    QFETCH(Files, before);
    QFETCH(Files, after);
    QFETCH(QStringList, lines);
    QFETCH(int, exitCode);
    const QString old = writeCapture(QStringLiteral("old"), before);
    const QString current = writeCapture(QStringLiteral("new"), after);
    const ProcessRun run = runReport({QStringLiteral("--compare"), QStringLiteral("--text"), old, current});
    QCOMPARE(run.exitCode, exitCode);
    const QString out = QString::fromUtf8(run.out);
    // Takes off one line end and splits the rest without dropping empty parts. A blank line
    // anywhere in the output would thus show up as an extra entry.
    QVERIFY(out.endsWith(QLatin1Char('\n')));
    QCOMPARE(out.chopped(1).split(QLatin1Char('\n')), lines);
    // A message on standard error goes with exit code 2 and with no other: changes found are a
    // result and not a trouble.
    QCOMPARE(run.err.contains("capturereport: "), exitCode == 2);
}

// The summary at the top; the changes marked where they stand.
void tst_CaptureReport::compareReport()
{
    const Files base = capture();
    // The old version lacks the clear page and has an additional step of 0.01 on the start value.
    // The new one puts a counter first, changes 1.50 to 2.00, drops the step and the operate
    // delay, and adds a menu item without a page. One run thus covers the kinds of table that the
    // summary has for these cases.
    const Files before
        = with(with(base, ClearPage, QByteArray()), StagePage,
               page(StageRoot, QByteArray(StartValue).replace("/>", " step=\"0.01\"/>") + "\n" + OperateDelay));
    const Files after = with(with(base, StagePage,
                                  page(StageRoot,
                                       "<param id=\"5.3\" name=\"H:12\" value=\"1\"/>\n"
                                       "<param id=\"5.1\" name=\"H:10\" value=\"2.00\" unit=\"xIn\"/>")),
                             Menu, menu("<item name=\"H:8\" mnode=\"8\" >\n</item>\n"));
    const ProcessRun run = runReport({QStringLiteral("--compare"), writeCapture(QStringLiteral("old"), before),
                                      writeCapture(QStringLiteral("new"), after)});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("capturereport: 1 file(s) of the captures could not be read"), run.err.constData());
    const Report report(run.out);
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    // Each number in a title is the number of rows below it. The two changed values belong to one
    // element, and the new menu item is listed by its path and key, as it has no page to name.
    QCOMPARE(report.changes(),
             (QStringList{QStringLiteral("Changed values (2)"),
                          QStringLiteral("XYZ1 stage %1 | Start value id 5.1 | value | 1.50 | 2.00").arg(StagePage),
                          QStringLiteral("XYZ1 stage %1 | Start value id 5.1 | step | 0.01 | (absent)").arg(StagePage),
                          QStringLiteral("Elements added (1)"),
                          QStringLiteral("XYZ1 stage %1 | Counter id 5.3").arg(StagePage),
                          QStringLiteral("Elements removed (1)"),
                          QStringLiteral("XYZ1 stage %1 | Operate delay id 5.2").arg(StagePage),
                          QStringLiteral("Menu items added (1)"),
                          QStringLiteral("Main menu > Settings > New stage | H:8"), QStringLiteral("Not compared (1)"),
                          QStringLiteral("Clear counters %1 | old capture: missing").arg(ClearPage)}));
    // The rows follow the new version, and the removed element comes after them. The step column
    // exists although no element of the new version has that attribute, which leaves a place for
    // the mark "was: 0.01". The old value stands in the title in place of a key.
    QCOMPARE(report.table(StagePage),
             (QStringList{"parameters | pmenu 5 | name XYZ1 stage {HFB:3:XYZ1:XYZ1} | fb XYZ1",
                          "id | name | value | unit | step", "added: 5.3 | Counter {H:12} | 1 |  | ",
                          "5.1 | Start value {H:10} | *2.00 {was: 1.50} | xIn | * {was: 0.01}",
                          "removed: 5.2 | Operate delay {H:11} | 40 | ms | "}));
    QCOMPARE(report.itemClass(StagePage), QStringLiteral("item item-changed"));
    QVERIFY(report.items().contains(QStringLiteral("  New stage [H:8]")));
    // Each change links to the item its page is shown under.
    const QString link = QStringLiteral("XYZ1 stage {Main menu > Settings > XYZ1 stage} -> ") + StagePage;
    // Two changed values, one element added and one removed give four links to the stage page, and
    // the page not compared gives the fifth. The menu item added has no link.
    QCOMPARE(report.changeLinks(),
             (QStringList{link, link, link, link,
                          QStringLiteral("Clear counters {Main menu > Settings > Clear "
                                         "counters} -> ")
                              + ClearPage}));
    // Counts pages and not changes: four entries of the summary concern the one stage page.
    QCOMPARE(report.openChanged(), QStringLiteral("Open every changed page (1)"));
}

void tst_CaptureReport::compareIdentical()
{
    const QString old = writeCapture(QStringLiteral("old"), capture());
    const QString current = writeCapture(QStringLiteral("new"), capture());
    const ProcessRun html = runReport({QStringLiteral("--compare"), old, current});
    QCOMPARE(html.exitCode, 0);
    const Report report(html.out);
    QCOMPARE(report.changes(), QStringList{QStringLiteral("No differences.")});
    QCOMPARE(report.changeLinks(), QStringList());
}

// A page added links to where it stands; one removed has no place to link to.
void tst_CaptureReport::comparePagesAdded()
{
    const QString page7 = QStringLiteral("cgi/parameterex_cmd_read_pmenu_7");
    const Files added
        = with(with(capture(), Menu,
                    menu("<item name=\"H:8\" url=\"content_parameter.html?pmenu=7\" mnode=\"7\" >\n</item>\n")),
               page7, page("<parameters>", "<param id=\"7.1\"/>"));
    // The old capture lacks the stage page, and the new one has a further page. The first can be
    // compared with nothing and is no addition, since its item stands in both menus; the second is
    // new in the menu and counts as added.
    const QString old = writeCapture(QStringLiteral("old"), with(capture(), StagePage, QByteArray()));
    const ProcessRun run = runReport({QStringLiteral("--compare"), old, writeCapture(QStringLiteral("new"), added)});
    QCOMPARE(run.exitCode, 2);
    const Report report(run.out);
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    QCOMPARE(report.changes(),
             (QStringList{QStringLiteral("Pages added (1)"), QStringLiteral("New stage | ") + page7,
                          QStringLiteral("Menu items added (1)"),
                          QStringLiteral("Main menu > Settings > New stage | H:8"), QStringLiteral("Not compared (1)"),
                          QStringLiteral("XYZ1 stage %1 | old capture: missing").arg(StagePage)}));
    QCOMPARE(report.changeLinks(),
             (QStringList{QStringLiteral("New stage {Main menu > Settings > New stage} -> ") + page7,
                          QStringLiteral("XYZ1 stage {Main menu > Settings > XYZ1 stage} -> ") + StagePage}));
    // An added page and one not compared are no changed pages, so the button is left out.
    QCOMPARE(report.openChanged(), QString());
}

// A change beyond the columns is marked in the cell of further attributes,
// an attribute the new version lacks too.
void tst_CaptureReport::compareMoreAttributes()
{
    // The 32 shared attributes take up the columns, so a33, a34 and a35 fall into the shared cell
    // in both versions. There a33 changes, a35 is new and a34 is gone; the attributes of the new
    // version come first and the missing one last.
    QByteArray common;
    QStringList row;
    for (int i = 1; i <= MaxColumns; ++i) {
        common += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
        row.append(QString::number(i));
    }
    row.append(QStringLiteral("a33=*0 {was: 33} a35=*35 {was: (absent)} a34=* {was: 34}"));
    const QString old = writeCapture(
        QStringLiteral("old"), with(capture(), StagePage, page(StageRoot, "<p" + common + " a33=\"33\" a34=\"34\"/>")));
    const QString current = writeCapture(
        QStringLiteral("new"), with(capture(), StagePage, page(StageRoot, "<p" + common + " a33=\"0\" a35=\"35\"/>")));
    const ProcessRun run = runReport({QStringLiteral("--compare"), old, current});
    QCOMPARE(run.exitCode, 1);
    const Report report(run.out);
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    const QStringList table = report.table(StagePage);
    // The document element, the headings and one row. The heading that ends the line shows that no
    // column beyond a32 was made.
    QCOMPARE(table.size(), 3);
    QVERIFY2(table.at(1).endsWith(QLatin1String("| a32 | (more attributes)")), qPrintable(table.at(1)));
    QCOMPARE(table.at(2), row.join(QLatin1String(" | ")));
}

// Attributes are found by name, whatever their order: with a list searched
// for each, 100,000 of them took a minute.
void tst_CaptureReport::compareManyAttributes()
{
    // The new version lists the attributes backwards, so matching by position would find nearly
    // all of them changed. Three differences are put in: b is new in front, a7 has another value
    // and a9 is left out.
    const int count = 100000;
    QByteArray before = "<row";
    QByteArray after = "<row b=\"1\"";
    for (int i = 0; i < count; ++i) {
        const QByteArray name = " a" + QByteArray::number(i);
        before += name + "=\"1\"";
        const int reversed = count - 1 - i;
        if (reversed != 9)
            after += " a" + QByteArray::number(reversed) + (reversed == 7 ? "=\"2\"" : "=\"1\"");
    }
    const QString old = writeCapture(QStringLiteral("old"), with(capture(), StagePage, page(StageRoot, before + "/>")));
    const QString current
        = writeCapture(QStringLiteral("new"), with(capture(), StagePage, page(StageRoot, after + "/>")));
    // The time covers the child process as a whole, with reading both files. Writing the captures
    // is done before the clock starts.
    QElapsedTimer timer;
    timer.start();
    const ProcessRun run = runReport({QStringLiteral("--compare"), QStringLiteral("--text"), old, current});
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(run.exitCode, 1);
    const QString changed
        = QStringLiteral("changed: Main menu > Settings > XYZ1 stage (%1) | (row #1) | ").arg(StagePage);
    // The order is that of the new version, with b first and a7 near the end, and then the
    // attribute that it lacks.
    QCOMPARE(
        QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList{changed + QLatin1String("b: (absent) -> \"1\""), changed + QLatin1String("a7: \"1\" -> \"2\""),
                     changed + QLatin1String("a9: \"1\" -> (absent)")}));
}

void tst_CaptureReport::csv_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("rows");

    // Ten columns that each table has, whether or not an element uses them. Further attributes
    // follow, then "(more attributes)", "(text)" and "(problem)" where they are needed.
    const QString known = QStringLiteral("(menu path) | (page) | (element) | id | (label) | value | unit | min | max | "
                                         "default");
    const QString path = QStringLiteral("Main menu > Settings > XYZ1 stage | ") + StagePage;
    const QString root = path + QLatin1String(" | parameters |  | XYZ1 stage |  |  |  |  |  | ");
    // The further columns come in the order met: pmenu and fb from the document element, then
    // step. The document element has a row too, with its name attribute in the label column. Cells
    // hold the resolved texts without the keys.
    QTest::newRow("labels, units, bounds and defaults, further attributes")
        << page(StageRoot,
                "<param id=\"5.1\" name=\"H:10\" value=\"1.50\" unit=\"xIn\" min=\"0.05\" max=\"5\" "
                "default=\"1\" step=\"0.01\"/>\n"
                    + OperateDelay)
        << QStringList{known + QLatin1String(" | pmenu | fb | step"), root + QLatin1String("5 | XYZ1 | "),
                       path + QLatin1String(" | param | 5.1 | Start value | 1.50 | xIn | 0.05 | 5 | 1 |  |  | 0.01"),
                       path + QLatin1String(" | param | 5.2 | Operate delay | 40 | ms |  |  |  |  |  | ")};
    // The character references put real line breaks into the values, which a CSV cell can hold
    // within quotes. The unit starts with a carriage return and so gets an apostrophe in front;
    // the line break inside the value does not.
    QTest::newRow("quotes, commas and line breaks read back whole")
        << page("<parameters>", "<p id=\"a,b\" name=\"say &quot;H:10&quot;\" value=\"1&#10;2\" unit=\"&#13;&#10;\"/>")
        << QStringList{known + QLatin1String(" | pmenu"), path + QLatin1String(" | parameters |  |  |  |  |  |  |  | "),
                       path + QLatin1String(" | p | a,b | say \"Start value\" | 1\n2 | '\r\n |  |  |  | ")};
    // A cell that starts with an equals sign, "@", plus, minus, tab or carriage return gets an
    // apostrophe, so that a spreadsheet takes it as text. "-33" and "+5" are plain numbers and
    // stay as they are, while "-" alone is marked. " =1" starts with a space and is left as it is.
    QTest::newRow("cells a spreadsheet would run as formulas, plain numbers kept")
        << page("<parameters>",
                "<p id=\"=1+2\" name=\"@SUM(A1)\" value=\"-33\" unit=\"+x\" min=\"-\" max=\"+5\" "
                "default=\"&#9;=1\" tab=\"&#13;=1\" y=\" =1\"/>")
        << QStringList{known + QLatin1String(" | tab | y | pmenu"),
                       path + QLatin1String(" | parameters |  |  |  |  |  |  |  |  |  | "),
                       path + QLatin1String(" | p | '=1+2 | '@SUM(A1) | -33 | '+x | '- | +5 | '\t=1 | '\r=1 |  =1 | ")};
    // Odd attributes hold the key H:11 and even ones H:10, so the texts alternate and a shifted
    // column would be noticed. a33 and a34 go to the shared cell, with their texts resolved there
    // as well.
    QStringList wideHeadings{known};
    QStringList wideCells{path + QLatin1String(" | p |  |  |  |  |  |  | ")};
    QByteArray wide = "<p";
    for (int i = 1; i <= 34; ++i) {
        wide += " a" + QByteArray::number(i) + "=\"H:1" + QByteArray::number(i % 2) + "\"";
        if (i <= 32) {
            wideHeadings.append(QStringLiteral("a%1").arg(i));
            wideCells.append(i % 2 ? QStringLiteral("Operate delay") : QStringLiteral("Start value"));
        }
    }
    // The table has 44 columns: ten fixed, 32 for attributes, one shared and one for text. The
    // path gives the first two cells and the element's name the third, so 41 separators are left
    // for the empty cells behind it.
    QTest::newRow("more further attributes than columns, element text")
        << page("<parameters>", wide + ">text H:11</p>")
        << QStringList{wideHeadings.join(QLatin1String(" | ")) + QLatin1String(" | (more attributes) | (text)"),
                       path + QLatin1String(" | parameters") + QString(QStringLiteral(" | ")).repeated(41),
                       wideCells.join(QLatin1String(" | "))
                           + QLatin1String(" | a33=Operate delay a34=Start value | text Operate delay")};
    // The elements read before the damage keep their rows. The problem gets a row of its own at
    // the end, with just the path, the page and the message filled in.
    QTest::newRow("page damaged: the elements read, then the problem")
        << capture().value(StagePage).left(capture().value(StagePage).indexOf("unit=\"ms\""))
        << QStringList{
               known + QLatin1String(" | pmenu | fb | (problem)"), root + QLatin1String("5 | XYZ1 | "),
               path + QLatin1String(" | param | 5.1 | Start value | 1.50 | xIn |  |  |  |  |  | "),
               path + QLatin1String(" |  |  |  |  |  |  |  |  |  |  | damaged: unexpected end of file at line 4")};
}

// Read back as a spreadsheet reads it; the rows of the stage's page.
void tst_CaptureReport::csv()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, rows);
    const QStringList read
        = csvRows({writeCapture(QStringLiteral("capture"), with(capture(), StagePage, document))}, 0);
    // Starts with the heading row and adds the rows that name the stage's page. value(0) gives an
    // empty string if nothing was read, so the comparison fails with a message and not with a
    // crash.
    QStringList stage{read.value(0)};
    for (const QString &row : read) {
        if (row.contains(StagePage))
            stage.append(row);
    }
    QCOMPARE(stage, rows);
    // The clear page's rows follow, as many cells each; its document
    // element gives the tables without one of their own a "pmenu" column.
    QCOMPARE(read.size(), rows.size() + 2);
    QCOMPARE(read.last().count(QLatin1String(" | ")), rows.first().count(QLatin1String(" | ")));
}

void tst_CaptureReport::compareCsv()
{
    // Both captures lack the clear page, so the exit code is 2 and the last row gives the reason
    // of each side in the columns for the old and the new value. The new value "=2" shows that
    // changes get the apostrophe as well. Elements added or removed leave the attribute, value and
    // unit cells empty.
    const Files before = with(capture(), ClearPage, QByteArray());
    const Files after = with(with(capture(), ClearPage, QByteArray()), StagePage,
                             page(StageRoot,
                                  "<param id=\"5.1\" name=\"H:10\" value=\"=2\" unit=\"xIn\"/>\n"
                                  "<param id=\"5.3\" name=\"H:12\"/>"));
    const QString path = QStringLiteral("Main menu > Settings > ");
    QCOMPARE(
        csvRows({QStringLiteral("--compare"), writeCapture(QStringLiteral("old"), before),
                 writeCapture(QStringLiteral("new"), after)},
                2),
        (QStringList{
            QStringLiteral("(change) | (menu path) | (page) | (element) | (label) | (attribute) | "
                           "(old value) | (new value) | unit"),
            QStringLiteral("changed | %1XYZ1 stage | %2 | id 5.1 | Start value | value | 1.50 | '=2 | xIn")
                .arg(path, StagePage),
            QStringLiteral("element added | %1XYZ1 stage | %2 | id 5.3 | Counter |  |  |  | ").arg(path, StagePage),
            QStringLiteral("element removed | %1XYZ1 stage | %2 | id 5.2 | Operate delay |  |  |  | ")
                .arg(path, StagePage),
            QStringLiteral("not compared | %1Clear counters | %2 |  |  |  | missing | missing | ")
                .arg(path, ClearPage)}));
}

void tst_CaptureReport::manifestHeader_data()
{
    QTest::addColumn<QString>("manifestCase");
    QTest::addColumn<Files>("changes");
    // Lines the header holds, in this order, among others.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("stageProblem");

    // The lines that describe the crawl, in the order of the header's rows. They are compared as
    // beginnings, so a row may say more than is written here; that is how a line can stop at the
    // device's address.
    const QString device = QStringLiteral("Device: 192.0.2.10:443");
    const QStringList identity{device,
                               QStringLiteral("Certificate subject: CN=relay-7, O=Substation North"),
                               QStringLiteral("Thumbprint: SHA-1 B62273EFB8C3893A10B5EB63C1C76E7AB3083897, SHA-256 ")
                                   + QString(64, QLatin1Char('A')),
                               QStringLiteral("Serial number: 01:23:45"),
                               QStringLiteral("Crawled: 2024-05-01 10:00:00.000 UTC to 2024-05-01 10:01:30.000 UTC"),
                               QStringLiteral("Tool: pagecrawler 1.2.3")};
    // The number of files comes before this text and is put in by the row. The report tells the
    // number first and then lists the files one by one.
    const QString differ = QStringLiteral("file(s) differ from the manifest; files not of this crawl and answers "
                                          "with an error status are left out.");
    QTest::newRow("intact") << QStringLiteral("ended") << Files()
                            << identity
            + QStringList{QStringLiteral("Outcome: every answer saved (exit code 0): 9 answers saved, 0 pages, 0 "
                                         "bytes, 0 retries")}
                            << QString();
    QTest::newRow("incomplete") << QStringLiteral("incomplete") << Files()
                                << QStringList{QStringLiteral("Incomplete: the crawl ended with exit code 4 (some "
                                                              "answers never arrived)."),
                                               QStringLiteral("cgi/parameterex?cmd=read&pmenu=9: lost"), device}
                                << QString();
    QTest::newRow("killed crawl") << QStringLiteral("inProgress") << Files()
                                  << QStringList{QStringLiteral("Incomplete: the crawl never ended (it was killed, or "
                                                                "still runs); the manifest lists none of its files, so "
                                                                "they are shown unchecked."),
                                                 device, QStringLiteral("Outcome: (the crawl never ended)")}
                                  << QString();
    // The sizes are computed from the same texts that are written, so a change to the building
    // blocks does not make the row wrong. The page is still shown, with no notice of its own.
    QTest::newRow("changed") << QStringLiteral("ended") << Files{{StagePage, page(StageRoot, StartValue)}}
                             << QStringList{QStringLiteral("1 ") + differ,
                                            QStringLiteral("changed: %1 (size %2, manifest %3)")
                                                .arg(StagePage)
                                                .arg(page(StageRoot, StartValue).size())
                                                .arg(page(StageRoot, StartValue + "\n" + OperateDelay).size())}
                             << QString();
    // The id changes from 1 to 2, which keeps the size. The change can be seen from the checksum
    // alone, and the line names that instead of the sizes.
    QTest::newRow("changed, same size") << QStringLiteral(
        "ended") << Files{{Events, "<events>\n<event id=\"2\" fb=\"XYZ1\" text=\"Start\"/>\n</events>\n"}}
                                        << QStringList{QStringLiteral("1 ") + differ,
                                                       QStringLiteral("changed: %1 (sha256 ").arg(Events)}
                                        << QString();
    QTest::newRow("missing") << QStringLiteral("ended") << Files{{StagePage, QByteArray()}}
                             << QStringList{QStringLiteral("1 ") + differ, QStringLiteral("missing: ") + StagePage}
                             << QStringLiteral("%1: missing").arg(StagePage);
    // Four files are added, but just the one that looks like a saved page counts as a difference.
    // The crawl's log, the readable menu and the notes are left alone.
    QTest::newRow("extra, left out") << QStringLiteral("ended")
                                     << Files{{QStringLiteral("cgi/parameterex_cmd_read_pmenu_9"), "<parameters/>"},
                                              {QStringLiteral("pagecrawler.log"), "log"},
                                              {QStringLiteral("menu-readable.xml"), "<menu/>"},
                                              {QStringLiteral("notes/audit.txt"), "checked"}}
                                     << QStringList{QStringLiteral("1 ") + differ,
                                                    QStringLiteral("extra: cgi/parameterex_cmd_read_pmenu_9")}
                                     << QString();
    // The file is there and matches the manifest. As its content is what the device sent with an
    // error, it is treated as missing, and the notice under the item gives the status.
    QTest::newRow("error status") << QStringLiteral("status 404") << Files()
                                  << QStringList{QStringLiteral("1 ") + differ,
                                                 QStringLiteral("status 404: ") + StagePage}
                                  << QStringLiteral("%1: missing: the device answered with status 404").arg(StagePage);
    QTest::newRow("no manifest") << QStringLiteral("none") << Files()
                                 << QStringList{QStringLiteral(
                                        "No manifest (capture-manifest.json): a capture of unknown origin, its files "
                                        "cannot be checked.")}
                                 << QString();
    // The manifest is written through the changes, with a format version the program does not
    // read. Such a capture is treated like one without a manifest: the report is made, and the
    // files are not checked.
    QTest::newRow("unreadable manifest")
        << QStringLiteral("none") << Files{{QStringLiteral("capture-manifest.json"), "{\"formatVersion\": 9}"}}
        << QStringList{QStringLiteral(
               "The manifest (capture-manifest.json) cannot be read: format version 9, this "
               "program reads 1 to 1. A capture of unknown origin, its files cannot be checked.")}
        << QString();
    QTest::newRow("hostile texts stay text")
        << QStringLiteral("hostile") << Files()
        << QStringList{QStringLiteral("unsafe: ../outside (\"..\" in the name)"),
                       QStringLiteral("Device: %1:443").arg(Markup), QStringLiteral("Certificate subject: ") + Markup}
        << QString();
}

// The header says what the capture is and warns first of what is wrong
// with it; what the crawl did not write whole is left out of the report.
void tst_CaptureReport::manifestHeader()
{
    QFETCH(QString, manifestCase);
    QFETCH(Files, changes);
    QFETCH(QStringList, lines);
    QFETCH(QString, stageProblem);
    const QString directory = writeManifestCapture(QStringLiteral("manifest"), manifestCase, changes);
    QVERIFY(!directory.isEmpty());
    const ProcessRun run = runReport({directory});
    QCOMPARE(run.exitCode, 0);
    const Report report(run.out);
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    QCOMPARE(report.scripts(), 1);
    const QStringList identities = report.identities();
    // Looks for the lines in their order and skips others between them. The position stays on the
    // line just found, so the next search starts there and never goes back; a line that stands too
    // early in the header is reported as not in order.
    int at = 0;
    for (const QString &line : lines) {
        while (at < identities.size() && !identities.at(at).startsWith(line))
            ++at;
        QVERIFY2(at < identities.size(),
                 qPrintable(line + QLatin1String("\nnot in order in:\n") + identities.join(QLatin1Char('\n'))));
    }
    QCOMPARE(report.problemOf(StagePage), stageProblem);
    if (lines.constFirst().contains(QLatin1String("differ")))
        QVERIFY2(run.err.contains("capturereport: warning: "), run.err.constData());
    // A page not of this crawl is shown as missing, not as the crawl's.
    if (changes.contains(QStringLiteral("cgi/parameterex_cmd_read_pmenu_9"))) {
        // The log that this row adds must not be mentioned, which shows that it was passed over
        // and not counted under another heading.
        QVERIFY(identities.filter(QStringLiteral("pagecrawler.log")).isEmpty());
        QVERIFY(report.table(QStringLiteral("cgi/parameterex_cmd_read_pmenu_9")).constFirst()
                == QLatin1String("no table"));
    }
}

void tst_CaptureReport::verify_data()
{
    QTest::addColumn<QString>("manifestCase");
    QTest::addColumn<Files>("changes");
    QTest::addColumn<int>("exitCode");
    // Standard output, the closing line without the directory; or the message.
    QTest::addColumn<QStringList>("lines");

    // The crawl's log and the user's own files beside the capture are no part of it.
    QTest::newRow("intact") << QStringLiteral(
        "ended") << Files{{QStringLiteral("pagecrawler.log"), "log"}, {QStringLiteral("menu-readable.xml"), "<menu/>"}}
                            << 0 << QStringList{QStringLiteral(" matches its manifest: 9 files")};
    // The check is about the files and not about the crawl. A crawl that ended with losses is
    // mentioned, but its nine files match and the exit code is 0.
    QTest::newRow("incomplete, files intact")
        << QStringLiteral("incomplete") << Files() << 0
        << QStringList{QStringLiteral("incomplete: the crawl ended with exit code 4 (some answers never arrived)"),
                       QStringLiteral(" matches its manifest: 9 files")};
    // Three files were touched, yet there are four differences: the stage page has an error status
    // in the manifest and was changed afterwards as well. Files of the manifest come first, and
    // the one it does not list follows.
    QTest::newRow("tampered") << QStringLiteral("status 404")
                              << Files{{StagePage, page(StageRoot, StartValue)},
                                       {Events, QByteArray()},
                                       {QStringLiteral("cgi/parameterex_cmd_read_pmenu_9"), "<parameters/>"}}
                              << 1
                              << QStringList{QStringLiteral("missing: ") + Events,
                                             QStringLiteral("status 404: ") + StagePage,
                                             QStringLiteral("changed: %1 (size %2, manifest %3)")
                                                 .arg(StagePage)
                                                 .arg(page(StageRoot, StartValue).size())
                                                 .arg(page(StageRoot, StartValue + "\n" + OperateDelay).size()),
                                             QStringLiteral("extra: cgi/parameterex_cmd_read_pmenu_9"),
                                             QStringLiteral(" differs from its manifest: 4 difference(s)")};
    // The manifest lists no files, so the ones in the directory are extra and the exit code is 1.
    // One line is enough here, and verify() looks for just that one.
    QTest::newRow("killed crawl") << QStringLiteral("inProgress") << Files() << 1
                                  << QStringList{QStringLiteral("extra: cgi/confnodes")};
    QTest::newRow("no manifest") << QStringLiteral("none") << Files() << 2
                                 << QStringList{QStringLiteral(": No manifest (capture-manifest.json): a capture of "
                                                               "unknown origin")};
}

// One line per difference on standard output, the exit code for scripts.
void tst_CaptureReport::verify()
{
    QFETCH(QString, manifestCase);
    QFETCH(Files, changes);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    const QString directory = writeManifestCapture(QStringLiteral("verified"), manifestCase, changes);
    QVERIFY(!directory.isEmpty());
    const ProcessRun run = runReport({QStringLiteral("--verify"), directory});
    QCOMPARE(run.exitCode, exitCode);
    // Without a manifest nothing can be verified. That is trouble and not a difference, so it
    // gives 2, with the message on standard error and nothing on standard output. The expected
    // text follows the directory directly, hence its leading colon.
    if (exitCode == 2) {
        QVERIFY(run.out.isEmpty());
        QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("capturereport: cannot verify ") + directory
                                                     + lines.first()),
                 run.err.constData());
        return;
    }
    QStringList out = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Takes the directory out of the closing line, since the path differs from run to run. What is
    // left starts with a space, as the expected lines do.
    out.last().remove(directory);
    if (manifestCase == QLatin1String("inProgress"))
        QVERIFY2(out.contains(lines.first()), run.out.constData());
    else
        QCOMPARE(out, lines);
}

void tst_CaptureReport::compareDevices_data()
{
    QTest::addColumn<QString>("laterCase");
    QTest::addColumn<bool>("warned");

    QTest::newRow("one device") << QStringLiteral("ended") << false;
    QTest::newRow("two devices") << QStringLiteral("other device") << true;
    // Without a second certificate there is nothing to compare, so no warning may be given.
    QTest::newRow("later without manifest") << QStringLiteral("none") << false;
}

// Both captures' identities stand in the header; different certificates
// mean different devices, said first.
void tst_CaptureReport::compareDevices()
{
    QFETCH(QString, laterCase);
    QFETCH(bool, warned);
    const QString before = writeManifestCapture(QStringLiteral("before"), QStringLiteral("ended"), Files());
    const QString after = writeManifestCapture(QStringLiteral("after"), laterCase, Files());
    const ProcessRun run = runReport({QStringLiteral("--compare"), before, after});
    // The files are the same in both captures, so the exit code is 0 even for two devices. The
    // mismatch is a warning and not a change.
    QCOMPARE(run.exitCode, 0);
    const Report report(run.out);
    QVERIFY2(report.isValid(), qPrintable(report.error()));
    const QStringList identities = report.identities();
    const QString mismatch = QStringLiteral("The captures are of different devices: the earlier one's certificate is "
                                            "B62273EFB8C3893A10B5EB63C1C76E7AB3083897, the later one's "
                                            "0123456789ABCDEF0123456789ABCDEF01234567.");
    // The equality is compared with the flag, so a row without a warning also checks that the text
    // is not there. value(0) covers a header without lines.
    QCOMPARE(identities.value(0) == mismatch, warned);
    QCOMPARE(run.err.contains(mismatch.toUtf8()), warned);
    // A capture with a manifest gives one such line; the one without a manifest gives none.
    QCOMPARE(identities.filter(QStringLiteral("Crawled: 2024-05-01")).size(),
             laterCase == QLatin1String("none") ? 1 : 2);
}

// Starts the tests with a QCoreApplication, so no display is needed. The include below is required
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_CaptureReport)
#include "tst_CaptureReport.moc"
