#ifndef HTMLREPORTWRITER_H
#define HTMLREPORTWRITER_H

#include <QStringList>

#include <memory>

class BufferedWriter;
class Capture;
class CaptureComparison;

// Writes a capture as one self-contained HTML page: the menu as a tree with
// every page's table under its item, the lists, what could not be read, and
// a filter field. Everything shows without script; a closed section is not
// laid out by the browser until it is opened, so large captures stay
// usable. With a comparison, the differences from the earlier capture are
// listed at the top and marked where they stand.
class HtmlReportWriter
{
public:
    HtmlReportWriter(const Capture &capture, BufferedWriter *out);
    ~HtmlReportWriter();

    void setComparison(const CaptureComparison *comparison);
    // Reads the pages and lists one at a time while writing.
    void write();
    // The files that could not be read, one line each, once written.
    QStringList problems() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

#endif // HTMLREPORTWRITER_H
