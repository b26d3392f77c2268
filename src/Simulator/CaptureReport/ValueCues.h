#ifndef VALUECUES_H
#define VALUECUES_H

#include "Simulator/CaptureReport/CaptureDocument.h"

#include <QString>

// What an element's value tells an engineer beside itself: whether it
// differs from the element's default and whether it lies outside its min
// and max. Pages are read generically; these few attribute names are the
// only ones given a meaning, and a cue is absent where an element lacks
// them. Numbers compare as numbers where both sides parse as one.
class ValueCues
{
public:
    explicit ValueCues(const CaptureDocument::Element &element);

    static QString valueAttribute();
    static QString unitAttribute();
    // The attributes that hold a quantity in the element's unit.
    static bool isQuantity(const QString &attribute);
    // A decimal number, as a page writes one ("-1.5", "2e3"); false for
    // anything else, "inf" and "nan" too.
    static bool toNumber(const QString &text, double *number);

    bool differsFromDefault() const { return m_differs; }
    bool isOutOfRange() const { return m_outOfRange; }
    // Null without one.
    QString defaultValue() const { return m_default; }

private:
    QString m_default;
    bool m_differs = false;
    bool m_outOfRange = false;
};

#endif // VALUECUES_H
