/*
 * Turns XML bytes into a flat list of elements and answers questions about that list.
 * DocumentSaxHandler fills it during parse(), which then sets the status. The queries over all
 * elements start at index 1, because index 0 is the document element.
 */
#include "Simulator/CaptureReport/CaptureDocument.h"

#include "Models/SaxParse.h"
#include "Simulator/CaptureReport/DocumentSaxHandler.h"

#include <QSet>

QString CaptureDocument::Element::value(const QString &attribute) const
{
    for (const Attribute &a : attributes) {
        if (a.name == attribute)
            return a.value;
    }
    return QString();
}

CaptureDocument CaptureDocument::parse(const QByteArray &data)
{
    CaptureDocument document;
    DocumentSaxHandler handler(&document.elements);
    // The handler appends straight to document.elements, so what was read stays there when parsing
    // fails. Trimming waits until the end because a parser may deliver one text in several pieces.
    const bool parsed = SaxParse::parseBounded(data, &handler);
    // Elements a damage left open are trimmed too.
    for (Element &element : document.elements)
        element.text = element.text.trimmed();
    if (parsed) {
        document.status = Read;
    } else {
        document.status = Damaged;
        document.problem = QStringLiteral("damaged: ") + handler.errorString();
    }
    return document;
}

QString CaptureDocument::textHeading()
{
    return QStringLiteral("(text)");
}

QStringList CaptureDocument::columns() const
{
    QStringList names;
    QSet<QString> seen;
    // Rows with the attributes a, b and then b, c give the columns a, b, c.
    for (int i = 1; i < elements.size(); ++i) {
        for (const Attribute &attribute : elements.at(i).attributes) {
            if (!seen.contains(attribute.name)) {
                seen.insert(attribute.name);
                names.append(attribute.name);
            }
        }
    }
    return names;
}

bool CaptureDocument::hasText() const
{
    for (int i = 1; i < elements.size(); ++i) {
        if (!elements.at(i).text.isEmpty())
            return true;
    }
    return false;
}
