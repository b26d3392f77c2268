#ifndef CSVWRITER_H
#define CSVWRITER_H

#include <QString>
#include <QStringList>

class BufferedWriter;

// Rows of comma-separated values as RFC 4180 has them, for a spreadsheet:
// UTF-8 after a byte order mark, by which spreadsheets know the coding, CRLF
// line ends, and a cell in quotes where it holds a comma, a quote or a line
// break. A cell that a spreadsheet would run as a formula (one that starts
// with "=", "+", "-", "@", a tab or a CR and is not a plain number) gets an
// apostrophe before it, which makes it text and leaves it readable.
class CsvWriter
{
public:
    explicit CsvWriter(BufferedWriter *out);

    // The first row is the headings; a shorter row after it gets empty
    // cells to as many.
    void writeRow(const QStringList &cells);
    // The cell as it goes out, quoted where it must be.
    static QString cell(const QString &text);

private:
    BufferedWriter *m_out;
    // Of the first row; -1 before it.
    int m_columns = -1;
};

#endif // CSVWRITER_H
