#ifndef DEVICEDIRECTORY_H
#define DEVICEDIRECTORY_H

#include <QDateTime>
#include <QString>
#include <QStringList>

// A device's directory below a fleet's root: one capture per run, named by
// the UTC time it began (20270102T193000Z), and the record of the approved
// baseline, baseline.json. Nothing here removes or rewrites a capture, so
// an approved one stays as it was approved.
class DeviceDirectory
{
public:
    struct Baseline
    {
        // The capture's directory name.
        QString capture;
        QDateTime approved;
    };

    DeviceDirectory(const QString &root, const QString &name);

    QString path() const;
    QString capturePath(const QString &capture) const;
    static QString captureName(const QDateTime &time);
    // The capture directories, oldest first.
    QStringList captures() const;
    // Empty when there is none.
    QString newestCompleteCapture() const;
    // Whether the capture's manifest says the crawl ended with every answer
    // saved; else false with the reason.
    bool isComplete(const QString &capture, QString *why) const;

    // False with an empty error when no baseline was approved.
    bool readBaseline(Baseline *baseline, QString *error) const;
    // Records the capture, which must be complete, as the device's baseline.
    bool approve(const QString &capture, const QDateTime &time, QString *error) const;

private:
    QString baselinePath() const;

    QString m_path;
};

#endif // DEVICEDIRECTORY_H
