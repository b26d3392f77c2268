#ifndef DATETIMEFORMATS_H
#define DATETIMEFORMATS_H

#include <QObject>
#include <QString>

// The date and time formats the views show values in: Qt format patterns
// made from the device's display settings, starting from the standard ones.
// With them the helpers that format and parse single values and the form of
// the ISO timestamps that texts may be.
class DateTimeFormats : public QObject
{
    Q_OBJECT

public:
    enum Format { Date, DateShort, Time, TimeShort, TimeLong, FormatCount };

    explicit DateTimeFormats(QObject *parent = nullptr);

    static QString standard(Format which);
    QString format(Format which) const;
    // Emits changed() when the format differs from the current one.
    void setFormat(Format which, const QString &format);

    // The device's settings: a date pattern such as "DD.MM.YYYY" (the short
    // form drops the year), and a time setting, "24H" or "12H".
    void setIEDDateFormat(QString format);
    void setIEDTimeFormat(const QString &format);

    // True when text has the shape of "yyyy-MM-ddThh:mm:ss.zzz".
    static bool hasTimestampShape(const QString &text);
    // The timestamp in the date and the long time format; null when it is
    // not a valid date and time.
    QString timestampText(const QString &timestamp) const;

    static QString formatedDate(const QString &format, int year, int month, int day);
    // A negative sec or msec leaves that field, and its separator, out.
    static QString formatedTime(QString format, int hour, int minute, int sec, int msec);
    static int yearFromDate(const QString &format, const QString &str, int defaultYear);
    static int monthFromDate(const QString &format, const QString &str);
    static int dayFromDate(const QString &format, const QString &str);
    static int hourFromTime(const QString &format, const QString &str);
    static int minuteFromTime(const QString &format, const QString &str);
    static int secondFromTime(const QString &format, const QString &str);

signals:
    void changed();

private:
    QString formats[FormatCount];
};

#endif // DATETIMEFORMATS_H
