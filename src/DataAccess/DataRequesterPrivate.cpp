/*
 * Stores one GET or POST request and sends it through ServerConnection. get() and post() overwrite
 * every request field, then call executeGetOrPost(), which works from the fields alone and so can
 * repeat the request unchanged.
 */
#include "DataAccess/DataRequesterPrivate.h"

#include "DataAccess/DataRequester.h"
#include "DataAccess/ServerConnection.h"

#include <QDebug>

DataRequesterPrivate::DataRequesterPrivate(DataRequester *q)
    : q(q)
    , connection(ServerConnection::instance())
{
}

void DataRequesterPrivate::get(const QString &url)
{
    this->url = url;
    isPost = false;
    formData.clear();
    name.clear();
    fileName.clear();
    // A new request ends the polling of the previous one.
    pollTimer.stop();
    executeGetOrPost();
}

void DataRequesterPrivate::post(const QString &url, const QByteArray &formData, const QString &name,
                                const QString &fileName)
{
    this->url = url;
    this->formData = formData;
    this->name = name;
    this->fileName = fileName;
    isPost = true;
    pollTimer.stop();
    executeGetOrPost();
}

void DataRequesterPrivate::executeGetOrPost()
{
    // An empty url ends here: nothing is sent, so no replyData follows from it.
    if (url.isEmpty()) {
        qDebug() << "Empty request!!!";
        return;
    }
    if (isPost)
        connection->post(this, url, formData, name, fileName);
    else
        connection->get(this, url);
}

void DataRequesterPrivate::forwardReplyData(QByteArray data, QByteArray header, QString url, int error)
{
    emit q->replyData(data, header, url, error);
}
