#ifndef DEVICESIMULATOR_H
#define DEVICESIMULATOR_H

#include "Simulator/DeviceSim/SimulatorSettings.h"

#include <QByteArray>
#include <QTcpServer>

#include <memory>

class DocumentDirectory;
class GzipEncoder;

// An HTTPS server that plays a device's web server on a served directory.
// Connections beyond the settings' cap are closed as they come.
class DeviceSimulator : public QTcpServer
{
    Q_OBJECT
public:
    explicit DeviceSimulator(const SimulatorSettings &settings, QObject *parent = nullptr);
    ~DeviceSimulator() override;

    // Listens on the settings' address and port.
    bool start();
    QString errorText() const;

    const SimulatorSettings &settings() const;
    const DocumentDirectory &documents() const;

    // Sessions of the "C0" cookie: a client without a known one gets a new one.
    QByteArray startSession();
    bool knowsSession(const QByteArray &cookie) const;

    // gzip encoders lent to answers in turn: each one's zlib state is made
    // once, not for every answer or connection.
    std::unique_ptr<GzipEncoder> lendEncoder();
    void returnEncoder(std::unique_ptr<GzipEncoder> encoder);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    class Private;
    Private *const d;
};

#endif // DEVICESIMULATOR_H
