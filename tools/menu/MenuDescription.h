#ifndef MENUDESCRIPTION_H
#define MENUDESCRIPTION_H

#include "MenuFileWriter.h"

#include <QHash>
#include <QString>
#include <QVector>

// Reads the text description of a menu into a MenuFileWriter.
//
//     # a comment
//     header "<string 1>" "<string 2>" "<string 3>"
//     <type> <text id> [fb="<function block>"] [help=<text id>] [values=<count>] [kind=<byte>]
//
// Each node line is one node, in depth-first order starting with the root;
// four more blanks of indentation than the line above make it a child of that
// node. <type> is parameter, measurement, events or faultrecord. values=<n>
// gives the node n value children first, which makes it a page. String set 0
// holds the empty name, then the function-block names as they first appear.
class MenuDescription
{
public:
    bool read(const QString &text, MenuFileWriter *writer);
    QString errorString() const;

private:
    bool readLine(const QString &line);
    bool readHeader(const QStringList &tokens);
    bool readNode(int depth, const QStringList &tokens);
    bool applyAttribute(const QString &token, MenuFileWriter::Node *node, int *values);
    quint16 fbIndex(const QString &name);
    bool fail(const QString &message);

    MenuFileWriter *m_writer = nullptr;
    QVector<int> m_parents; // node index per depth of the current line
    QVector<QByteArray> m_fbNames;
    QHash<QString, int> m_fbIndexes;
    int m_lineNumber = 0;
    QString m_error;
};

#endif // MENUDESCRIPTION_H
