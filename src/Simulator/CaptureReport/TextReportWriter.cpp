#include "Simulator/CaptureReport/TextReportWriter.h"

#include "Simulator/CaptureReport/Capture.h"
#include "Simulator/CaptureReport/CaptureComparison.h"
#include "Simulator/CaptureReport/LabelResolver.h"
#include "Simulator/CaptureReport/ValueCues.h"

namespace {

using Change = DocumentComparison::Change;

// The backslash is escaped too, so a literal backslash followed by n can be told from a real line
// break. Control characters without a short form become two hex digits: 0x1B gives \x1b.
QString oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            line += QLatin1String("\\\\");
            break;
        case '"':
            line += QLatin1String("\\\"");
            break;
        case '\n':
            line += QLatin1String("\\n");
            break;
        case '\r':
            line += QLatin1String("\\r");
            break;
        case '\t':
            line += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                line += c;
        }
    }
    return line;
}

QString value(const QString &raw, const LabelResolver &labels, LabelResolver::Place place)
{
    // A null string means there is no value at all; an empty but non-null one goes on and is
    // printed as "".
    if (raw.isNull())
        return QStringLiteral("(absent)");
    const LabelResolver::Label label = labels.resolve(raw, place);
    const QString quoted = QLatin1Char('"') + oneLine(label.text) + QLatin1Char('"');
    // Both texts go into one arg() call, which replaces the markers in a single pass. With chained
    // calls, a "%2" inside a value would be taken for a marker.
    return label.hasKeys() ? QStringLiteral("%1 [%2]").arg(quoted, oneLine(raw)) : quoted;
}

QString page(const CaptureComparison::Document &document)
{
    return QStringLiteral("%1 (%2)").arg(oneLine(document.path), oneLine(document.file));
}

QString element(const CaptureComparison::Document &document, int change)
{
    const QString label = document.elementTexts.at(change).label;
    const QString key = document.changes.at(change).elementKey;
    return label.isEmpty() ? QStringLiteral("(%1)").arg(oneLine(key))
                           : QStringLiteral("%1 (%2)").arg(oneLine(label), oneLine(key));
}

// The attribute, with the unit where it holds a quantity.
QString attribute(const CaptureComparison::Document &document, int change)
{
    const QString unit = document.elementTexts.at(change).unit;
    const Change &changed = document.changes.at(change);
    if (unit.isEmpty() || !ValueCues::isQuantity(changed.attribute))
        return oneLine(changed.attributeLabel());
    return QStringLiteral("%1 (%2)").arg(oneLine(changed.attributeLabel()), oneLine(unit));
}

QString changeLine(const CaptureComparison &comparison, const CaptureComparison::Document &document, int i)
{
    const Change &change = document.changes.at(i);
    const QString where = page(document) + QLatin1String(" | ") + element(document, i);
    if (change.kind == Change::ElementAdded)
        return QStringLiteral("element added: ") + where;
    if (change.kind == Change::ElementRemoved)
        return QStringLiteral("element removed: ") + where;
    const auto place = change.isText() ? LabelResolver::ElementText : LabelResolver::AttributeValue;
    return QStringLiteral("changed: %1 | %2: %3 -> %4")
        .arg(where, attribute(document, i), value(change.oldValue, comparison.before().labels(), place),
             value(change.newValue, comparison.after().labels(), place));
}

void appendPages(const char *what, const QVector<CaptureComparison::Document> &pages, QStringList *lines)
{
    for (const CaptureComparison::Document &document : pages)
        lines->append(QLatin1String(what) + page(document));
}

void appendItems(const char *what, const QVector<CaptureComparison::Item> &items, QStringList *lines)
{
    for (const CaptureComparison::Item &item : items)
        lines->append(QStringLiteral("%1%2 [%3]").arg(QLatin1String(what), oneLine(item.path), oneLine(item.key)));
}

} // namespace

QStringList TextReportWriter::lines(const CaptureComparison &comparison)
{
    if (comparison.isEmpty())
        return {QStringLiteral("no changes")};
    QStringList lines;
    for (const CaptureComparison::Document &document : comparison.documents()) {
        if (!document.problem.isEmpty())
            lines.append(QStringLiteral("not compared: %1: %2").arg(page(document), document.problem));
        for (int i = 0; i < document.changes.size(); ++i)
            lines.append(changeLine(comparison, document, i));
    }
    appendPages("page added: ", comparison.addedPages(), &lines);
    appendPages("page removed: ", comparison.removedPages(), &lines);
    appendItems("menu item added: ", comparison.addedItems(), &lines);
    appendItems("menu item removed: ", comparison.removedItems(), &lines);
    return lines;
}
