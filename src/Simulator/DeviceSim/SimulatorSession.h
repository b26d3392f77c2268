#ifndef SIMULATORSESSION_H
#define SIMULATORSESSION_H

#include <QObject>

class DeviceSimulator;
class QSslSocket;

// One client connection: reads pipelined requests and answers them strictly
// in order, with the simulator's delay and per-connection caps, within its
// bounds of time and unsent bytes: a large answer is made only as fast as
// the client takes it. Deletes itself when the connection ends.
class SimulatorSession : public QObject
{
    Q_OBJECT
public:
    // Takes the connected socket over and starts the server handshake.
    SimulatorSession(QSslSocket *socket, DeviceSimulator *simulator);
    ~SimulatorSession() override;

private slots:
    void encrypted();
    void readRequests();
    void answerDue();
    void answersSent();
    void handshakeTimedOut();
    void idleTimedOut();
    void headTimedOut();

private:
    // Writes the next piece of the answer under way; false once the connection closes.
    bool writePiece();
    void resumeReading();

    class Private;
    Private *const d;
};

#endif // SIMULATORSESSION_H
