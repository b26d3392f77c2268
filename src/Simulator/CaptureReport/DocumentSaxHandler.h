#ifndef DOCUMENTSAXHANDLER_H
#define DOCUMENTSAXHANDLER_H

#include "Simulator/CaptureReport/CaptureDocument.h"

#include <QVector>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

// Collects every element of a document, whatever its names, with its
// attributes in document order and its own text.
class DocumentSaxHandler : public QXmlDefaultHandler
{
public:
    explicit DocumentSaxHandler(QVector<CaptureDocument::Element> *elements);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &attributes) override;
    bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName) override;
    bool characters(const QString &text) override;
    bool fatalError(const QXmlParseException &exception) override;

    // Where and why the parse stopped.
    QString errorString() const override;

private:
    QVector<CaptureDocument::Element> *m_elements;
    // Indexes of the elements not yet closed.
    QVector<int> m_open;
    QString m_error;
};
QT_WARNING_POP

#endif // DOCUMENTSAXHANDLER_H
