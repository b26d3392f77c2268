#ifndef FLEETSUMMARY_H
#define FLEETSUMMARY_H

#include "Simulator/FleetCapture/DeviceResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QVector>

// What a fleet run found, in one place: a line per device for the terminal
// and the summary file, an HTML index with a row per device linking its
// report and listing its changes, and the run's exit status, that of the
// worst device.
class FleetSummary
{
public:
    enum ExitStatus { AllUnchanged = 0, SomeChanged = 1, SomeNotCaptured = 2 };

    FleetSummary(const QVector<DeviceResult> &results, const QDateTime &started);

    static QString line(const DeviceResult &result);
    QStringList lines() const;
    // Self-contained, everything from the devices escaped.
    QByteArray html() const;
    int exitStatus() const;

    // Writes summary.txt and index.html into the run's directory.
    bool write(const QString &runDirectory, QString *error) const;

private:
    QVector<DeviceResult> m_results;
    QDateTime m_started;
};

#endif // FLEETSUMMARY_H
