#ifndef BASELINECHECK_H
#define BASELINECHECK_H

#include "Simulator/FleetCapture/DeviceResult.h"

class Capture;
class CaptureComparison;
class DeviceDirectory;

// Compares a device's new complete capture with its approved baseline, in
// this process through the report's comparison, and writes the capture's
// report, with the differences at its top, into the run's directory.
class BaselineCheck
{
public:
    explicit BaselineCheck(const QString &runDirectory);

    // Sets the result's status from Unchanged to NotCompared, its changes and its report.
    void check(const DeviceDirectory &directory, DeviceResult *result) const;

private:
    void writeReport(const Capture &capture, const CaptureComparison *comparison, DeviceResult *result) const;

    QString m_runDirectory;
};

#endif // BASELINECHECK_H
