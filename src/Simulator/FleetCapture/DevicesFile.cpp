/*
 * Turns a CSV list of devices into checked Device records, or into a list of errors with line
 * numbers. read() takes in the bytes and hands them to parse(), which decodes the text, picks the
 * separator, splits it into records, maps the header's columns and then checks the rows below it.
 * Bad encoding, bad quoting or a bad header ends the work at once, because the rows could not be
 * read reliably after it. Faults in device rows are gathered, so one pass reports them together.
 * The column indexes set by readHeader() must stand before readDevice() uses them.
 */
#include "Simulator/FleetCapture/DevicesFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>

namespace {

// The longest name accepted, in characters: 64 pass, 65 do not.
const int MaxNameLength = 64;

// The directory of a run's summaries beside the devices' directories.
const QString RunsDirectory = QStringLiteral("runs");

// A line without separators and with nothing but white space. A row such as ",," has three fields,
// so it is not blank and is reported as a device without a name.
bool isBlank(const QStringList &fields)
{
    return fields.size() == 1 && fields.first().trimmed().isEmpty();
}

// Spaces and colons as thumbprints are often written ("AB:CD ..."), dropped.
QString normalisedThumbprint(QString thumbprint)
{
    // "ab:cd 01" becomes "ABCD01", the form that deviceProblem() tests and that later comparisons
    // with a shown certificate rely on.
    thumbprint.remove(QRegularExpression(QStringLiteral("[\\s:]")));
    return thumbprint.toUpper();
}

} // namespace

bool DevicesFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_errors = QStringList{QStringLiteral("cannot be read: %1").arg(file.errorString())};
        return false;
    }
    // Tested before reading, so that a huge file given by mistake is not loaded. The limit on the
    // read below still holds if the file grows in between.
    if (file.size() > MaxSize) {
        m_errors = QStringList{QStringLiteral("larger than %1 bytes: not a devices file").arg(MaxSize)};
        return false;
    }
    return parse(file.read(MaxSize + 1));
}

// After false, devices() may still hold the rows that were good, so a caller must go by the return
// value and not by whether the list is empty.
bool DevicesFile::parse(const QByteArray &contents)
{
    m_devices.clear();
    m_errors.clear();
    QTextCodec::ConverterState state;
    // The converter state counts bytes that are not valid UTF-8. Without it they would turn into
    // replacement characters unnoticed.
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(contents.constData(), contents.size(), &state);
    if (state.invalidChars > 0) {
        error(1, QStringLiteral("the file is not UTF-8 text"));
        return false;
    }
    // A byte order mark left in place would become part of the first column's name, and "name"
    // would then be unknown.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // A spreadsheet set to a locale with a decimal comma saves with semicolons.
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    // A comma anywhere in the first line keeps the comma: "name;address" switches to semicolons,
    // "name,address;x" does not.
    if (!firstLine.contains(QLatin1Char(',')) && firstLine.contains(QLatin1Char(';')))
        m_separator = QLatin1Char(';');
    QVector<Record> records;
    if (!splitRecords(text, &records))
        return false;
    if (records.isEmpty()) {
        error(1, QStringLiteral("no header line (name,address[,thumbprint][,group])"));
        return false;
    }
    if (!readHeader(records.first()))
        return false;
    // Blank lines between devices are skipped here, but they were counted, so the line numbers in
    // errors still match the file.
    for (int i = 1; i < records.size(); ++i) {
        if (!isBlank(records.at(i).fields))
            readDevice(records.at(i));
    }
    // Reported just when nothing else was wrong, since a file whose rows were all refused already
    // has its errors.
    if (m_errors.isEmpty() && m_devices.isEmpty())
        error(records.first().line, QStringLiteral("no device below the header"));
    return m_errors.isEmpty();
}

const QVector<DevicesFile::Device> &DevicesFile::devices() const
{
    return m_devices;
}

QStringList DevicesFile::errors() const
{
    return m_errors;
}

QString DevicesFile::nameProblem(const QString &name)
{
    // The first character cannot be '.' or '-', which keeps out ".", hidden directories and names
    // that look like options. "a..b" passes this pattern and is refused by the separate test for
    // "..".
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    if (name.isEmpty())
        return QStringLiteral("no name");
    if (name.size() > MaxNameLength)
        return QStringLiteral("the name is longer than %1 characters").arg(MaxNameLength);
    if (!safe.match(name).hasMatch() || name.contains(QLatin1String(".."))) {
        return QStringLiteral("the name '%1' is not a safe directory name (letters A-Z and a-z, digits, '_', "
                              "and '.' or '-' after the first character, no '..')")
            .arg(name);
    }
    // "Runs" is refused too, because on a file system that ignores case it would be the same
    // directory as the summaries'.
    if (name.compare(RunsDirectory, Qt::CaseInsensitive) == 0)
        return QStringLiteral("the name '%1' is taken by the runs' summaries").arg(name);
    return QString();
}

// Fields as RFC 4180 has them: quoted fields may hold separators, line
// breaks and doubled quotes; CR LF and LF both end a line.
bool DevicesFile::splitRecords(const QString &text, QVector<Record> *records)
{
    // A record starts with one empty field, so fields.last() is valid from the first character on.
    Record record{QStringList{QString()}, 1};
    int line = 1;
    bool quoted = false;
    // Set between a closing quote and the next separator or line end. Nothing else may follow, not
    // even a space.
    bool afterQuote = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n'))
            ++line;
        if (quoted) {
            // The doubled quote must be tested before the closing one. The second of the pair is
            // stored and skipped, so "say ""hi""" gives say "hi".
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                record.fields.last() += text.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
                afterQuote = true;
            } else {
                record.fields.last() += c;
            }
        } else if (c == m_separator) {
            record.fields << QString();
            afterQuote = false;
        } else if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && text.mid(i + 1, 1) == QLatin1String("\n"))) {
            // The LF that follows ends the record in the next round. A CR without an LF after it
            // is kept as text.
            if (c == QLatin1Char('\r'))
                continue;
            records->append(record);
            record = Record{QStringList{QString()}, line};
            afterQuote = false;
        } else if (afterQuote) {
            error(line, QStringLiteral("text after a closing quote"));
            return false;
        } else if (c == QLatin1Char('"') && record.fields.last().isEmpty()) {
            quoted = true;
        } else if (c == QLatin1Char('"')) {
            error(line, QStringLiteral("a quote inside an unquoted field"));
            return false;
        } else {
            record.fields.last() += c;
        }
    }
    if (quoted) {
        // Named by the line where the record began, since the open quote has swallowed the text to
        // its end and the current line would be the last one.
        error(record.line, QStringLiteral("a quoted field is not closed"));
        return false;
    }
    // A file that ends without a line break still has its last record pending. After a final line
    // break the pending record is a single empty field and is dropped.
    if (!isBlank(record.fields))
        records->append(record);
    return true;
}

bool DevicesFile::readHeader(const Record &header)
{
    for (int i = 0; i < header.fields.size(); ++i) {
        const QString column = header.fields.at(i).trimmed().toLower();
        // Points at the member that the column's position goes into. "Name,Group,Address" sets
        // name to 0, group to 1 and address to 2, and leaves thumbprint at -1, which means absent.
        int *index = column == QLatin1String("name") ? &m_nameColumn
            : column == QLatin1String("address")     ? &m_addressColumn
            : column == QLatin1String("thumbprint")  ? &m_thumbprintColumn
            : column == QLatin1String("group")       ? &m_groupColumn
                                                     : nullptr;
        if (!index)
            error(header.line, QStringLiteral("unknown column '%1' (name, address, thumbprint, group)").arg(column));
        else if (*index >= 0)
            error(header.line, QStringLiteral("the column '%1' twice").arg(column));
        else
            *index = i;
    }
    // Left out when a column was already refused, as a misspelt "adress" would otherwise be
    // reported twice.
    if (m_errors.isEmpty() && (m_nameColumn < 0 || m_addressColumn < 0))
        error(header.line, QStringLiteral("the header names no name and address columns"));
    m_columnCount = header.fields.size();
    return m_errors.isEmpty();
}

void DevicesFile::readDevice(const Record &record)
{
    // Equal counts make the column indexes valid for this record; a shorter row would be read past
    // its end.
    if (record.fields.size() != m_columnCount) {
        error(record.line, QStringLiteral("%1 fields, the header has %2").arg(record.fields.size()).arg(m_columnCount));
        return;
    }
    Device device;
    device.line = record.line;
    device.name = record.fields.at(m_nameColumn).trimmed();
    device.address = record.fields.at(m_addressColumn).trimmed();
    if (m_thumbprintColumn >= 0)
        device.thumbprint = normalisedThumbprint(record.fields.at(m_thumbprintColumn));
    if (m_groupColumn >= 0)
        device.group = record.fields.at(m_groupColumn).trimmed();

    const QString problem = deviceProblem(device);
    if (!problem.isEmpty()) {
        error(record.line, problem);
        return;
    }
    // Entered for accepted devices, so a later duplicate is told the line of the one that counts.
    // A row refused for another reason does not occupy its name.
    m_names.insert(device.name.toLower(), record.line);
    m_devices.append(device);
}

// Returns the first problem found. The name comes first because the later messages quote it.
QString DevicesFile::deviceProblem(const Device &device) const
{
    static const QRegularExpression sha1(QStringLiteral("^[0-9A-F]{40}$"));
    // Trimming removed white space at the ends, but a quoted field can still hold a line break in
    // the middle.
    static const QRegularExpression unsafeAddress(QStringLiteral("[\\s\\x00-\\x1f\\x7f]"));
    const QString problem = nameProblem(device.name);
    if (!problem.isEmpty())
        return problem;
    if (device.address.isEmpty())
        return QStringLiteral("no address for %1").arg(device.name);
    if (device.address.contains(unsafeAddress))
        return QStringLiteral("the address of %1 holds a space or a control character").arg(device.name);
    if (!device.thumbprint.isEmpty() && !sha1.match(device.thumbprint).hasMatch())
        return QStringLiteral("the thumbprint of %1 is no SHA-1 (40 hexadecimal digits)").arg(device.name);
    if (m_names.contains(device.name.toLower())) {
        return QStringLiteral("the name %1 stands on line %2 already (names are compared ignoring case)")
            .arg(device.name)
            .arg(m_names.value(device.name.toLower()));
    }
    return QString();
}

void DevicesFile::error(int line, const QString &what)
{
    // The text goes in last, so a "%1" that it quotes from the file is not taken for a
    // placeholder.
    m_errors << QStringLiteral("line %1: %2").arg(line).arg(what);
}
