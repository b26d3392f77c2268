#ifndef DEVICESOURCES_H
#define DEVICESOURCES_H

#include <QHash>
#include <QList>
#include <QString>

// The readable sources of a sample device: texts by id and the kinds of
// parameter its pages are made of.
class DeviceSources
{
public:
    struct ParameterKind
    {
        quint32 textId = 0;
        QString text;
        QString unit;
        double minimum = 0;
        double maximum = 0;
        QString defaultValue;
        int decimals = 0;
    };

    // "<id> <text>" per line, "\n" for a line feed, "#" starts a comment line.
    bool readTexts(const QString &fileName);
    // "<id>;<text>;<unit>;<min>;<max>;<default>" per line.
    bool readParameterKinds(const QString &fileName);
    QString errorString() const;

    QHash<quint32, QString> texts;
    QList<ParameterKind> parameterKinds;

private:
    bool readLines(const QString &fileName, QStringList *lines);
    bool fail(const QString &fileName, int line, const QString &message);

    QString m_error;
};

#endif // DEVICESOURCES_H
