#ifndef LABELRESOLVER_H
#define LABELRESOLVER_H

#include "Simulator/LabelFill/KeyMatcher.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTranslator;

// Puts texts in place of the text keys of a value, as LabelFill does on a
// line of the same document: "H:<id>" keys anywhere, "HFB:..." keys where
// they stand between double quotes, which an attribute's value does.
class LabelResolver
{
public:
    enum Place { AttributeValue, ElementText };

    struct Label
    {
        QString text;
        // The keys found, in order; empty when the value holds none.
        QStringList keys;

        bool hasKeys() const { return !keys.isEmpty(); }
    };

    // notFound: the text of a key whose id no language binary can hold.
    LabelResolver(const QTranslator *translator, const QString &notFound);

    Label resolve(const QString &value, Place place = AttributeValue) const;

private:
    const QTranslator *m_translator;
    QByteArray m_notFound;
    mutable KeyMatcher m_matcher;
};

#endif // LABELRESOLVER_H
