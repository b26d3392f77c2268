#ifndef DEVICERESULT_H
#define DEVICERESULT_H

#include "Simulator/FleetCapture/DevicesFile.h"

#include <QString>
#include <QStringList>

// What a fleet run found for one device, for its summary line and its row
// of the index.
struct DeviceResult
{
    // The worse the later: the run's exit status is that of its worst device.
    enum Status {
        Unchanged,
        Changes,
        NoBaseline,
        NotCompared,
        Incomplete,
        CertificateNotTrusted,
        CertificateChanged,
        Unreachable,
        NotCrawled
    };

    DevicesFile::Device device;
    Status status = NotCrawled;
    QString reason;
    // The capture's and the baseline's directory names; empty for none.
    QString capture;
    QString baseline;
    int changeCount = 0;
    // The changes from the baseline, one a line.
    QStringList changes;
    // The capture's report, relative to the run's directory; empty for none.
    QString report;
};

#endif // DEVICERESULT_H
