#ifndef INTERRUPTNOTIFIER_H
#define INTERRUPTNOTIFIER_H

#include <QObject>

// SIGINT and SIGTERM as a signal on the event loop: the handler only writes
// a byte to a pipe, so what a program does about it runs where any other
// event does. Reported once; the process has one such notifier.
class InterruptNotifier : public QObject
{
    Q_OBJECT

public:
    explicit InterruptNotifier(QObject *parent = nullptr);

signals:
    void interrupted();
};

#endif // INTERRUPTNOTIFIER_H
