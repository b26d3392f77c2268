/*
 * Reads the two line-based text files a sample device is made from into a hash of texts and a list
 * of parameter kinds. Both readers load the file through readLines(), pass over blank and comment
 * lines and stop at the first bad line. Failures go through fail(), which keeps the message for
 * errorString(). Entries read before a failure stay in the containers.
 */
#include "Simulator/DeviceGen/DeviceSources.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// Turns the two characters backslash and n into a line feed, as an entry has to fit on one line of
// the file.
QString unescaped(QString text)
{
    return text.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

// The # counts in the first column alone; an indented one is read as data.
bool isSkipped(const QString &line)
{
    return line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'));
}

} // namespace

bool DeviceSources::readTexts(const QString &fileName)
{
    QStringList lines;
    if (!readLines(fileName, &lines))
        return false;
    // One space ends the id and the rest is text, which may be empty or begin with more spaces.
    static const QRegularExpression pattern(QStringLiteral("^(\\d+) (.*)$"));
    for (int i = 0; i < lines.size(); ++i) {
        if (isSkipped(lines.at(i)))
            continue;
        const QRegularExpressionMatch match = pattern.match(lines.at(i));
        bool ok = false;
        const quint32 id = match.captured(1).toUInt(&ok);
        // Digits alone are not enough: 4294967296 matches the pattern but does not fit 32 bits, so
        // toUInt() clears ok.
        if (!match.hasMatch() || !ok)
            return fail(fileName, i + 1, QStringLiteral("expected \"<id> <text>\""));
        // A repeated id replaces the earlier text.
        texts.insert(id, unescaped(match.captured(2)));
    }
    return true;
}

bool DeviceSources::readParameterKinds(const QString &fileName)
{
    QStringList lines;
    if (!readLines(fileName, &lines))
        return false;
    for (int i = 0; i < lines.size(); ++i) {
        if (isSkipped(lines.at(i)))
            continue;
        const QStringList fields = lines.at(i).split(QLatin1Char(';'));
        ParameterKind kind;
        bool idOk = false;
        bool minOk = false;
        bool maxOk = false;
        // With any other number of fields the three flags stay false and the check below rejects
        // the line. A text can therefore not contain a semicolon.
        if (fields.size() == 6) {
            kind.textId = fields.at(0).toUInt(&idOk);
            kind.text = unescaped(fields.at(1));
            kind.unit = fields.at(2);
            kind.minimum = fields.at(3).toDouble(&minOk);
            kind.maximum = fields.at(4).toDouble(&maxOk);
            kind.defaultValue = fields.at(5);
            // The digits after the point of the minimum set the precision for the kind: "0.05" has
            // size 4 and its point at 1, so 4 - 1 - 1 = 2 decimals; "5" gives 0.
            const int point = fields.at(3).indexOf(QLatin1Char('.'));
            kind.decimals = point < 0 ? 0 : fields.at(3).size() - point - 1;
        }
        if (!idOk || !minOk || !maxOk || kind.minimum > kind.maximum)
            return fail(fileName, i + 1, QStringLiteral("expected \"<id>;<text>;<unit>;<min>;<max>;<default>\""));
        parameterKinds.append(kind);
    }
    if (parameterKinds.isEmpty())
        return fail(fileName, 0, QStringLiteral("no parameter kinds"));
    return true;
}

QString DeviceSources::errorString() const
{
    return m_error;
}

bool DeviceSources::readLines(const QString &fileName, QStringList *lines)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(fileName, 0, file.errorString());
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    while (!stream.atEnd())
        lines->append(stream.readLine());
    return true;
}

bool DeviceSources::fail(const QString &fileName, int line, const QString &message)
{
    m_error = QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(message);
    return false;
}
