#ifndef TEXTREPORTWRITER_H
#define TEXTREPORTWRITER_H

#include <QStringList>

class CaptureComparison;

// The differences between two captures as plain text, one change a line,
// for a terminal or a file kept under version control: the changes of each
// page and list in the new capture's order, then the pages and the menu
// items added and removed. Values are quoted, with their keys behind them;
// line breaks and other control characters are written as escapes.
class TextReportWriter
{
public:
    static QStringList lines(const CaptureComparison &comparison);
};

#endif // TEXTREPORTWRITER_H
