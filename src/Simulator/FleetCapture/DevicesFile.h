#ifndef DEVICESFILE_H
#define DEVICESFILE_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The list of devices of a fleet run, as engineers keep it in a spreadsheet
// and save it as CSV: a header line naming the columns (name, address, and
// optionally thumbprint and group), then one device a line. Each name
// becomes a directory, so only a strict set of names is taken; a file with
// any bad line is refused as a whole, every bad line named with its number,
// so that no run starts on a list that was not meant.
class DevicesFile
{
public:
    struct Device
    {
        QString name;
        QString address;
        // Upper-case hexadecimal SHA-1, or empty for none expected.
        QString thumbprint;
        QString group;
        int line = 0;
    };

    // A larger list is a mistake, not a fleet.
    static constexpr qint64 MaxSize = 16 * 1024 * 1024;

    // False, with the problems in errors(), when any line is malformed.
    bool read(const QString &path);
    bool parse(const QByteArray &contents);

    const QVector<Device> &devices() const;
    // "line N: what is wrong", one each.
    QStringList errors() const;

    // Why a device name cannot be a directory of its own; empty for a good one.
    static QString nameProblem(const QString &name);

private:
    struct Record
    {
        QStringList fields;
        int line = 0;
    };

    bool splitRecords(const QString &text, QVector<Record> *records);
    bool readHeader(const Record &header);
    void readDevice(const Record &record);
    QString deviceProblem(const Device &device) const;
    void error(int line, const QString &what);

    QVector<Device> m_devices;
    QStringList m_errors;
    QChar m_separator = QLatin1Char(',');
    int m_nameColumn = -1;
    int m_addressColumn = -1;
    int m_thumbprintColumn = -1;
    int m_groupColumn = -1;
    int m_columnCount = 0;
    // Lower-case name to its line.
    QHash<QString, int> m_names;
};

#endif // DEVICESFILE_H
