#include "Simulator/CaptureReport/ValueCues.h"

#include <cmath>

namespace {

const QString minAttribute = QStringLiteral("min");
const QString maxAttribute = QStringLiteral("max");
const QString defaultAttribute = QStringLiteral("default");

bool sameValue(const QString &a, const QString &b)
{
    double x = 0;
    double y = 0;
    if (ValueCues::toNumber(a, &x) && ValueCues::toNumber(b, &y))
        return x == y;
    return a == b;
}

// Whether the value lies beyond the bound on the side given: below a min
// (sign -1) or above a max (sign 1). A bound that is not a number is none.
bool beyond(double value, const QString &bound, int sign)
{
    double limit = 0;
    return ValueCues::toNumber(bound, &limit) && (value - limit) * sign > 0;
}

} // namespace

ValueCues::ValueCues(const CaptureDocument::Element &element)
{
    const QString value = element.value(valueAttribute());
    if (value.isEmpty())
        return;
    // An empty default is no default.
    const QString fallback = element.value(defaultAttribute);
    if (!fallback.isEmpty()) {
        m_default = fallback;
        m_differs = !sameValue(value, fallback);
    }
    double number = 0;
    if (toNumber(value, &number))
        m_outOfRange
            = beyond(number, element.value(minAttribute), -1) || beyond(number, element.value(maxAttribute), 1);
}

QString ValueCues::valueAttribute()
{
    return QStringLiteral("value");
}

QString ValueCues::unitAttribute()
{
    return QStringLiteral("unit");
}

bool ValueCues::isQuantity(const QString &attribute)
{
    return attribute == valueAttribute() || attribute == minAttribute || attribute == maxAttribute
        || attribute == defaultAttribute;
}

// Qt's reading takes the rest of the form; the characters it is given keep
// out the names of infinity and not-a-number.
bool ValueCues::toNumber(const QString &text, double *number)
{
    bool digit = false;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = true;
        else if (!QStringLiteral("+-.eE ").contains(c))
            return false;
    }
    bool ok = false;
    *number = text.toDouble(&ok);
    return digit && ok && std::isfinite(*number);
}
