#ifndef REPORTHEADER_H
#define REPORTHEADER_H

#include <QString>
#include <QStringList>

class Capture;

// The head of a report: which device a capture is of, when and by what it
// was crawled and how the crawl ended, as its manifest says, and above it
// all what the reader must not overlook: an incomplete crawl, files that
// differ from the manifest, no manifest at all, two captures of different
// devices. Everything from the capture is escaped.
class ReportHeader
{
public:
    // The block of a capture, or of both captures of a comparison.
    static QString html(const Capture &capture, const Capture *earlier = nullptr);
    // Why two captures are of different devices: their certificates differ.
    // Empty when they are of one device, or when a manifest does not say.
    static QString deviceMismatch(const Capture &earlier, const Capture &later);
    // The warnings for the terminal, one line each. A capture without a
    // manifest is read as ever: the page alone notes it.
    static QStringList warningLines(const Capture &capture, const Capture *earlier = nullptr);
};

#endif // REPORTHEADER_H
