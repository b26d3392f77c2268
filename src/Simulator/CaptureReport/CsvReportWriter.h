#ifndef CSVREPORTWRITER_H
#define CSVREPORTWRITER_H

#include <QStringList>

class Capture;
class CaptureComparison;
class CsvWriter;

// A capture as one table for a spreadsheet: a row per element of every
// page, under the way through the menu to the first item that names the
// page; the attributes the report knows in columns of their own, then every
// further attribute name in one (at most MaxFurther, the rest as
// "name=value" in one cell); texts in place of keys, as the page shows them.
// The pages are read twice, one at a time, once for the columns and once
// for the rows, so memory stays that of the largest page. Or the changes of
// a comparison, one a row, old and new value side by side.
class CsvReportWriter
{
public:
    static constexpr int MaxFurther = 32;

    // The files that could not be read, one line each.
    static QStringList writeCapture(const Capture &capture, CsvWriter *out);
    static void writeChanges(const CaptureComparison &comparison, CsvWriter *out);
};

#endif // CSVREPORTWRITER_H
