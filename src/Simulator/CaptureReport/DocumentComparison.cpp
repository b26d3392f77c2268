/*
 * Pairs the elements of two document versions by a text key and lists what differs. compare() asks
 * elementKeys() for the keys of both versions, looks each new key up in a hash of the old ones,
 * and sends a pair through compareElements(), which covers the attributes and then the text. The
 * helpers take the Change by value, with the element's indexes and key already filled in, and
 * append copies with attribute and values set. Old elements that no new key met come last, as
 * removed.
 */
#include "Simulator/CaptureReport/DocumentComparison.h"

#include <QHash>

namespace {

using Change = DocumentComparison::Change;
using Element = CaptureDocument::Element;

const QString idAttribute = QStringLiteral("id");

// An element's attribute values by name, the first of a name that a
// document gives twice. Elements of real pages have a few attributes, which
// are looked through faster than hashed; only large ones are indexed.
class AttributeIndex
{
public:
    explicit AttributeIndex(const Element &element)
        : m_element(element)
    {
        // Up to 16 attributes the hash stays empty, and value() takes that as the sign to ask the
        // element itself.
        if (element.attributes.size() <= IndexFrom)
            return;
        m_index.reserve(element.attributes.size());
        // Backwards, so that the first of a repeated name is inserted last and replaces the
        // others.
        for (int i = element.attributes.size() - 1; i >= 0; --i)
            m_index.insert(element.attributes.at(i).name, i);
    }

    // Null without the attribute.
    QString value(const QString &name) const
    {
        if (m_index.isEmpty())
            return m_element.value(name);
        const auto it = m_index.constFind(name);
        return it == m_index.constEnd() ? QString() : m_element.attributes.at(it.value()).value;
    }

private:
    static const int IndexFrom = 16;

    const Element &m_element;
    QHash<QString, int> m_index;
};

void compareAttributes(const Element &before, const Element &after, Change change, QVector<Change> *changes)
{
    const AttributeIndex oldValues(before);
    for (const CaptureDocument::Attribute &attribute : after.attributes) {
        const QString old = oldValues.value(attribute.name);
        // A null and an empty QString compare equal, so without isNull() an attribute added with
        // an empty value would go unreported.
        if (old != attribute.value || old.isNull()) {
            change.attribute = attribute.name;
            change.oldValue = old;
            change.newValue = attribute.value;
            changes->append(change);
        }
    }
    const AttributeIndex newValues(after);
    // The loop above cannot meet names that only the old version has.
    for (const CaptureDocument::Attribute &attribute : before.attributes) {
        if (newValues.value(attribute.name).isNull()) {
            change.attribute = attribute.name;
            change.oldValue = attribute.value;
            change.newValue = QString();
            changes->append(change);
        }
    }
}

void compareElements(const Element &before, const Element &after, Change change, QVector<Change> *changes)
{
    compareAttributes(before, after, change, changes);
    if (before.text != after.text) {
        // An empty attribute name is what makes isText() true.
        change.attribute.clear();
        change.oldValue = before.text;
        change.newValue = after.text;
        changes->append(change);
    }
}

} // namespace

QStringList DocumentComparison::elementKeys(const CaptureDocument &document)
{
    QStringList keys;
    keys.reserve(document.elements.size());
    QHash<QString, int> seen;
    for (const Element &element : document.elements) {
        const QString id = element.value(idAttribute);
        // Occurrences are counted per name or id: two params without an id become "param #1" and
        // "param #2", a second "id 5.1" becomes "id 5.1 #2".
        QString key = id.isNull() ? element.name : QLatin1String("id ") + id;
        const int occurrence = ++seen[key];
        // An id given twice is told apart by its occurrence too.
        if (id.isNull() || occurrence > 1)
            key += QStringLiteral(" #%1").arg(occurrence);
        keys.append(key);
    }
    return keys;
}

QVector<DocumentComparison::Change> DocumentComparison::compare(const CaptureDocument &before,
                                                                const CaptureDocument &after)
{
    const QStringList oldKeys = elementKeys(before);
    const QStringList newKeys = elementKeys(after);
    QHash<QString, int> oldIndex;
    for (int i = 0; i < oldKeys.size(); ++i)
        oldIndex.insert(oldKeys.at(i), i);

    QVector<Change> changes;
    // Marks the old elements that found a partner; the others are the removed ones.
    QVector<bool> matched(oldKeys.size(), false);
    for (int i = 0; i < newKeys.size(); ++i) {
        Change change;
        change.newElement = i;
        change.elementKey = newKeys.at(i);
        const auto old = oldIndex.constFind(newKeys.at(i));
        if (old == oldIndex.constEnd()) {
            change.kind = Change::ElementAdded;
            changes.append(change);
            continue;
        }
        matched[old.value()] = true;
        change.oldElement = old.value();
        compareElements(before.elements.at(old.value()), after.elements.at(i), change, &changes);
    }
    for (int i = 0; i < oldKeys.size(); ++i) {
        if (!matched.at(i)) {
            Change change;
            change.kind = Change::ElementRemoved;
            change.oldElement = i;
            change.elementKey = oldKeys.at(i);
            changes.append(change);
        }
    }
    return changes;
}
