#ifndef FLEETRUN_H
#define FLEETRUN_H

#include "Simulator/FleetCapture/DeviceResult.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <memory>

class QProcess;
class QTemporaryDir;

// Crawls every device of a list, each by a pagecrawler process of its own,
// so that one device's fault cannot harm another's crawl, at most a given
// number at once. A device with an expected thumbprint is crawled with a
// trusted list of that thumbprint alone, so that pagecrawler itself refuses
// any other certificate before it requests anything.
class FleetRun : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString root;
        QString runDirectory;
        QString crawler;
        int jobs = 4;
        // Passed on to every pagecrawler: --in-flight, --wait, --timeout.
        QStringList crawlerOptions;
    };

    // A stopped crawl that has not ended by then is killed.
    static constexpr int TerminateMs = 30000;

    FleetRun(const QVector<DevicesFile::Device> &devices, const Options &options, QObject *parent = nullptr);
    ~FleetRun() override;

    void start();
    // Starts no further crawl and stops the running ones, as SIGTERM stops pagecrawler.
    void interrupt();

    const QVector<DeviceResult> &results() const;

signals:
    void deviceDone(const DeviceResult &result);
    void finished();

private:
    void startNext();
    void startCrawl(int index);
    bool prepareTrust(int index, QProcess *crawler, QString *error);
    void crawlEnded(int index, QProcess *crawler);
    void readOutcome(int exitCode, DeviceResult *result) const;
    void finishDevice(int index);

    QVector<DeviceResult> m_results;
    Options m_options;
    int m_next = 0;
    int m_running = 0;
    bool m_interrupted = false;
    bool m_finished = false;
    QHash<int, QProcess *> m_crawlers;
    QHash<int, std::shared_ptr<QTemporaryDir>> m_homes;
};

#endif // FLEETRUN_H
