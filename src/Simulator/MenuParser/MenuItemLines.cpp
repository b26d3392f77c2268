/*
 * Builds the XML start tag of a menu node and caches it by node and by whether it carries a help
 * attribute. A request for a length or a text goes through line(), which on first use has build()
 * append the tag to one shared buffer, with the string texts converted in name(). A Line holds an
 * offset rather than a pointer, since the buffer may move as it grows. No NUL separates the tags,
 * so a text has to be taken together with its length.
 */
#include "Simulator/MenuParser/MenuItemLines.h"

#include "Simulator/MenuParser/MenuReader.h"

using namespace MenuBinFormat;

namespace {

const int HelpIndentation = 12;

const char *pageUrl(quint8 kind)
{
    switch (kindNumber(kind)) {
    case MeasurementKind:
        return " url=\"content_measurements.html?pmenu=";
    case FaultRecordKind:
        return " url=\"content_faultrecord.html?pmenu=";
    default:
        return " url=\"content_parameter.html?pmenu=";
    }
}

} // namespace

MenuItemLines::MenuItemLines(const MenuReader &reader)
    : m_reader(reader)
    , m_lines(2 * reader.nodeTable().size())
{
    const QVector<MenuBinStringSet> &sets = reader.stringSets();
    // The extra slot keeps the list from being empty, so name() has an entry to return even when
    // there are no string sets.
    m_names.resize((sets.isEmpty() ? 0 : sets.first().strings.size()) + 1);
}

int MenuItemLines::length(quint16 node, int indentation)
{
    return line(node, indentation).length;
}

const char *MenuItemLines::text(quint16 node, int indentation)
{
    return m_text.constData() + line(node, indentation).start;
}

// Only pages have a help attribute: a folder deeper than the help
// indentation builds its one line in the second place.
const MenuItemLines::Line &MenuItemLines::line(quint16 node, int indentation)
{
    const bool help = indentation > HelpIndentation;
    // Node 5 uses entry 10 up to indentation 12 and entry 11 deeper than that.
    Line &line = m_lines[2 * node + (help ? 1 : 0)];
    if (line.start < 0)
        build(node, help, &line);
    return line;
}

void MenuItemLines::build(quint16 index, bool help, Line *line)
{
    const MenuBinNode &node = m_reader.nodeTable().at(index);
    const Name &fb = name(node.fbIndex & StringNumberMask);
    line->start = m_text.size();
    m_text += fb.text.isEmpty() ? "<item name=\"H:" : "<item name=\"HFB:";
    appendNumber(node.nameId);
    if (!fb.text.isEmpty()) {
        m_text += ':';
        m_text += fb.text;
        m_text += ':';
        m_text += fb.text;
    }
    m_text += '"';
    if (m_reader.hasValueChildren(index)) {
        m_text += pageUrl(node.kind);
        appendNumber(node.index);
        m_text += '"';
        if (help) {
            m_text += " help=\"H:";
            appendNumber(node.helpId);
            m_text += '"';
        }
    }
    m_text += fb.cardType;
    m_text += " mnode=\"";
    appendNumber(node.index);
    m_text += "\" >\n";
    line->length = m_text.size() - line->start;
}

// Through QString as the filter sees the name, so that the bytes written are
// those of the name it let pass.
const MenuItemLines::Name &MenuItemLines::name(int number)
{
    Name &name = m_names[qMin(number, m_names.size() - 1)];
    if (!name.converted) {
        const QString text = m_reader.stringAt(number);
        name.text = text.toUtf8();
        // A slot name without an entry in the card types still gets the attribute, with an empty
        // value.
        if (text.startsWith(QLatin1String("Slot")))
            name.cardType = " cardtype=\"" + m_reader.cardTypes().value(text).toUtf8() + '"';
        name.converted = true;
    }
    return name;
}

void MenuItemLines::appendNumber(quint32 number)
{
    // Ten digits hold the largest quint32, 4294967295. They are filled from the back: 207 leaves
    // first at 7, and 3 characters are appended.
    char digits[10];
    int first = sizeof(digits);
    // Testing after the first digit makes 0 come out as one digit instead of nothing.
    do {
        digits[--first] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    m_text.append(digits + first, int(sizeof(digits)) - first);
}
