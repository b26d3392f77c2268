/*
 * Keeps one Qt pattern per display purpose and turns dates, times and ISO timestamps into text and
 * back. The patterns start as the standard ones; the two device settings derive new ones and store
 * them through setFormat, which signals a change. timestampText formats with the stored patterns,
 * while the static formatting and parsing helpers use the pattern their caller passes in.
 */
#include "Models/DateTimeFormats.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

// Indexed by Format, so the order must follow that enum.
const char *const standardFormats[DateTimeFormats::FormatCount]
    = {"yyyy-MM-dd", "MM-dd", "hh:mm:ss", "hh:mm", "hh:mm:ss.zzz"};
const QString isoTimestampFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz");

// Removes the milliseconds (and, with seconds, the seconds) from a pattern,
// with the separator in front of them.
QString withoutField(QString format, QChar field)
{
    // The separator goes with the field's first letter, the last remove takes the rest:
    // "hh:mm:ss.zzz" without z loses ".z", then "zz".
    return format.remove(QLatin1Char('.') + field).remove(QLatin1Char(':') + field).remove(field);
}

// The time of str, trying the pattern without milliseconds, then without seconds.
QTime timeFromText(const QString &format, const QString &str)
{
    QString pattern = format;
    QTime time = QTime::fromString(str, pattern);
    if (!time.isValid()) {
        pattern = withoutField(pattern, QLatin1Char('z'));
        time = QTime::fromString(str, pattern);
    }
    // The pattern has lost its milliseconds by now, so "12:30" given with "hh:mm:ss.zzz" finally
    // matches "hh:mm".
    if (!time.isValid())
        time = QTime::fromString(str, withoutField(pattern, QLatin1Char('s')));
    return time;
}

} // namespace

DateTimeFormats::DateTimeFormats(QObject *parent)
    : QObject(parent)
{
    for (int which = 0; which < FormatCount; ++which)
        formats[which] = standard(Format(which));
}

QString DateTimeFormats::standard(Format which)
{
    return QLatin1String(standardFormats[which]);
}

QString DateTimeFormats::format(Format which) const
{
    return formats[which];
}

void DateTimeFormats::setFormat(Format which, const QString &format)
{
    if (formats[which] == format)
        return;
    // Stored before the signal, so that a slot calling format() gets the new pattern.
    formats[which] = format;
    emit changed();
}

// The short form drops the year and the separator it leaves at either end.
void DateTimeFormats::setIEDDateFormat(QString format)
{
    if (format.isEmpty()) {
        setFormat(Date, standard(Date));
        setFormat(DateShort, standard(DateShort));
        return;
    }
    // Qt wants year and day in lower case; M stays as it is, since "mm" would mean minutes.
    QString pattern = format.replace(QLatin1Char('Y'), QLatin1Char('y')).replace(QLatin1Char('D'), QLatin1Char('d'));
    setFormat(Date, pattern);
    // "dd.MM.yyyy" becomes "dd.MM." and then "dd.MM"; "yyyy-MM-dd" becomes "-MM-dd" and then
    // "MM-dd".
    pattern.remove(QLatin1Char('y'));
    const QString separators = QStringLiteral("-/.");
    if (!pattern.isEmpty() && separators.contains(pattern.front()))
        pattern.remove(0, 1);
    if (!pattern.isEmpty() && separators.contains(pattern.back()))
        pattern.chop(1);
    setFormat(DateShort, pattern);
}

void DateTimeFormats::setIEDTimeFormat(const QString &format)
{
    // Any other non-empty setting selects the 12-hour patterns.
    const bool fullDay = format.isEmpty() || format.startsWith(QLatin1String("24"));
    setFormat(TimeLong, fullDay ? standard(TimeLong) : QStringLiteral("h:mm:ss.zzz ap"));
    setFormat(Time, fullDay ? standard(Time) : QStringLiteral("h:mm:ss ap"));
    setFormat(TimeShort, fullDay ? standard(TimeShort) : QStringLiteral("h:mm ap"));
}

bool DateTimeFormats::hasTimestampShape(const QString &text)
{
    // The length is tested first to keep every at() in range. Digits are not looked at: a month of
    // 13 passes here, but timestampText returns a null string for it.
    return text.size() == 23 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')
        && text.at(10) == QLatin1Char('T') && text.at(13) == QLatin1Char(':') && text.at(16) == QLatin1Char(':')
        && text.at(19) == QLatin1Char('.');
}

QString DateTimeFormats::timestampText(const QString &timestamp) const
{
    const QDateTime stamp = QDateTime::fromString(timestamp, isoTimestampFormat);
    if (!stamp.isValid())
        return QString();
    return stamp.toString(formats[Date] + QLatin1Char(' ') + formats[TimeLong]);
}

QString DateTimeFormats::formatedDate(const QString &format, int year, int month, int day)
{
    return QDate(year, month, day).toString(format);
}

QString DateTimeFormats::formatedTime(QString format, int hour, int minute, int sec, int msec)
{
    // The 0 is needed because QTime is invalid with a negative field and would format as an empty
    // string. With both negative, 9 and 5 in "hh:mm:ss.zzz" give "09:05".
    if (msec < 0) {
        msec = 0;
        format = withoutField(format, QLatin1Char('z'));
    }
    if (sec < 0) {
        sec = 0;
        format = withoutField(format, QLatin1Char('s'));
    }
    return QTime(hour, minute, sec, msec).toString(format);
}

int DateTimeFormats::yearFromDate(const QString &format, const QString &str, int defaultYear)
{
    // Without a year in the pattern Qt would fill in 1900. Text that does not parse gives 0, not
    // defaultYear.
    if (!format.contains(QLatin1Char('y')))
        return defaultYear;
    return QDate::fromString(str, format).year();
}

int DateTimeFormats::monthFromDate(const QString &format, const QString &str)
{
    return QDate::fromString(str, format).month();
}

int DateTimeFormats::dayFromDate(const QString &format, const QString &str)
{
    return QDate::fromString(str, format).day();
}

int DateTimeFormats::hourFromTime(const QString &format, const QString &str)
{
    // Text that matches none of the three patterns gives -1, as for minutes and seconds.
    return timeFromText(format, str).hour();
}

int DateTimeFormats::minuteFromTime(const QString &format, const QString &str)
{
    return timeFromText(format, str).minute();
}

int DateTimeFormats::secondFromTime(const QString &format, const QString &str)
{
    return timeFromText(format, str).second();
}
