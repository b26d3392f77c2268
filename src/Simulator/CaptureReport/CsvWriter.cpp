/*
 * Turns lists of cells into lines of UTF-8 for a buffered output. The first writeRow() call fixes
 * the column count and puts out the byte order mark. cell() settles the apostrophe before the
 * quotes, so the quotes enclose both.
 */
#include "Simulator/CaptureReport/CsvWriter.h"

#include "Simulator/CaptureReport/ValueCues.h"
#include "Simulator/LabelFill/BufferedWriter.h"

namespace {

const char ByteOrderMark[] = "\xEF\xBB\xBF";

bool runsAsFormula(const QString &text)
{
    if (text.isEmpty() || !QStringLiteral("=+-@\t\r").contains(text.at(0)))
        return false;
    // A sign may also start a number: "-5" stays as it is, "-5+A1" gets the apostrophe.
    double number = 0;
    return !ValueCues::toNumber(text, &number);
}

} // namespace

CsvWriter::CsvWriter(BufferedWriter *out)
    : m_out(out)
{
}

void CsvWriter::writeRow(const QStringList &cells)
{
    if (m_columns < 0) {
        m_columns = cells.size();
        m_out->write(ByteOrderMark);
    }
    QString line;
    // A row longer than the first is not cut; it keeps its further cells.
    for (int i = 0; i < qMax(cells.size(), m_columns); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        if (i < cells.size())
            line += cell(cells.at(i));
    }
    line += QLatin1String("\r\n");
    const QByteArray bytes = line.toUtf8();
    m_out->write(std::string_view(bytes.constData(), size_t(bytes.size())));
}

QString CsvWriter::cell(const QString &text)
{
    const QString value = runsAsFormula(text) ? QLatin1Char('\'') + text : text;
    const bool quoted = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"'))
        || value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
    if (!quoted)
        return value;
    return QLatin1Char('"') + QString(value).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}
