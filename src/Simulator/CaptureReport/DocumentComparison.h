#ifndef DOCUMENTCOMPARISON_H
#define DOCUMENTCOMPARISON_H

#include "Simulator/CaptureReport/CaptureDocument.h"

#include <QString>
#include <QStringList>
#include <QVector>

// What changed between two versions of a document. Elements are matched
// by their "id" attribute where they have one, else by their position among
// the elements of the same name without one; a matched pair is compared
// attribute by attribute and by its own text.
class DocumentComparison
{
public:
    struct Change
    {
        enum Kind { ValueChanged, ElementAdded, ElementRemoved };

        Kind kind = ValueChanged;
        int oldElement = -1; // index in the old document; -1 for an added element
        int newElement = -1; // index in the new document; -1 for a removed element
        // What the element is matched by: "id 5.1", "param #3".
        QString elementKey;
        // The attribute, empty for the element's own text.
        QString attribute;
        // Null where the attribute is absent.
        QString oldValue;
        QString newValue;

        bool isText() const { return kind == ValueChanged && attribute.isEmpty(); }
        QString attributeLabel() const { return isText() ? CaptureDocument::textHeading() : attribute; }
    };

    // New elements in document order with their changes, then the removed
    // elements in their old order.
    static QVector<Change> compare(const CaptureDocument &before, const CaptureDocument &after);
    // The match key of every element, in document order.
    static QStringList elementKeys(const CaptureDocument &document);
};

#endif // DOCUMENTCOMPARISON_H
