#ifndef LANGLISTSAXHANDLER_H
#define LANGLISTSAXHANDLER_H

#include <QString>
#include <QStringList>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

// Reads the device's language list: the content of every "name" element
// into names, of every "value" element into values, matched by position.
class LangListSaxHandler : public QXmlDefaultHandler
{
public:
    // Empties both lists.
    LangListSaxHandler(QStringList *names, QStringList *values);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &attributes) override;
    bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName) override;
    bool characters(const QString &ch) override;
    bool fatalError(const QXmlParseException &exception) override;

private:
    QStringList *names;
    QStringList *values;
    QString text;
};
QT_WARNING_POP

#endif // LANGLISTSAXHANDLER_H
