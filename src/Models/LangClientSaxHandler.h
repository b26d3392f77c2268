#ifndef LANGCLIENTSAXHANDLER_H
#define LANGCLIENTSAXHANDLER_H

#include <QHash>
#include <QString>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

// Reads a client translation: every "Item" element stores its "tr"
// attribute under its "id" attribute.
class LangClientSaxHandler : public QXmlDefaultHandler
{
public:
    // Empties the table.
    explicit LangClientSaxHandler(QHash<QString, QString> *table);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &attributes) override;
    bool fatalError(const QXmlParseException &exception) override;

private:
    QHash<QString, QString> *table;
};
QT_WARNING_POP

#endif // LANGCLIENTSAXHANDLER_H
