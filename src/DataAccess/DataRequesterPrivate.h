#ifndef DATAREQUESTERPRIVATE_H
#define DATAREQUESTERPRIVATE_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class DataRequester;
class ServerConnection;

// The stored request of one DataRequester; this is the object the connection
// queues and answers.
class DataRequesterPrivate : public QObject
{
    Q_OBJECT
public:
    explicit DataRequesterPrivate(DataRequester *q);

    void get(const QString &url);
    void post(const QString &url, const QByteArray &formData, const QString &name, const QString &fileName);

    DataRequester *const q;
    QString url;
    QByteArray formData;
    QString name;
    QString fileName;
    // Picks the branch in executeGetOrPost(); after get() it is false and the three form fields
    // above are empty.
    bool isPost = false;
    QTimer pollTimer;
    ServerConnection *const connection;

public slots:
    void executeGetOrPost();
    void forwardReplyData(QByteArray data, QByteArray header, QString url, int error);
};

#endif // DATAREQUESTERPRIVATE_H
