#ifndef FBNAMINGSAXHANDLER_H
#define FBNAMINGSAXHANDLER_H

#include <QMap>
#include <QString>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

// Reads the fbnames document: every "item" element names one function
// block ("id"); each of its other attributes is a naming convention whose
// value is the block's display name under it.
class FbNamingSaxHandler : public QXmlDefaultHandler
{
public:
    // Naming convention to (function block to display name); emptied.
    explicit FbNamingSaxHandler(QMap<QString, QMap<QString, QString>> *table);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &attributes) override;
    bool fatalError(const QXmlParseException &exception) override;

    // The device escapes its names once more than XML needs: undone here,
    // "&amp;" last so that "&amp;lt;" stays "&lt;".
    static QString unescape(QString text);

private:
    QMap<QString, QMap<QString, QString>> *table;
};
QT_WARNING_POP

#endif // FBNAMINGSAXHANDLER_H
