#ifndef CAPTUREDOCUMENT_H
#define CAPTUREDOCUMENT_H

#include <QString>
#include <QStringList>
#include <QVector>

// One XML answer of a capture, read without knowing its format: every
// element in document order with its attributes and its own text.
class CaptureDocument
{
public:
    enum Status { Read, Missing, Unreadable, Damaged };

    struct Attribute
    {
        QString name;
        QString value;
    };

    struct Element
    {
        QString name;
        QVector<Attribute> attributes;
        // The element's own character data, trimmed; its children's is theirs.
        QString text;
        // 0 for the document element.
        int depth = 0;

        // The value of the attribute, or a null string without it.
        QString value(const QString &attribute) const;
    };

    // What a damaged document held before the damage is kept.
    static CaptureDocument parse(const QByteArray &data);
    // Where an element's own text stands beside its attributes; no
    // attribute can be named so.
    static QString textHeading();

    Status status = Missing;
    // Why the document is not Read, for the reader of the report.
    QString problem;
    QVector<Element> elements;

    bool isRead() const { return status == Read; }
    // The attribute names of the elements below the document element, each
    // once, in the order they first appear.
    QStringList columns() const;
    // Whether an element below the document element has text of its own.
    bool hasText() const;
};

#endif // CAPTUREDOCUMENT_H
