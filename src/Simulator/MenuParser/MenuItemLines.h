#ifndef MENUITEMLINES_H
#define MENUITEMLINES_H

#include <QByteArray>
#include <QVector>

class MenuReader;

// The item lines of the written nodes, without their indentation, in UTF-8.
// Each is built once, on first use, into one flat text: a folder's line, or
// a page's with or without its help attribute, which it gets deeper than
// indentation 12. Names and card types are converted once per string number.
class MenuItemLines
{
public:
    explicit MenuItemLines(const MenuReader &reader);

    int length(quint16 node, int indentation);
    // Valid until the next line is built.
    const char *text(quint16 node, int indentation);

private:
    struct Line
    {
        int start = -1;
        int length = 0;
    };
    struct Name
    {
        bool converted = false;
        QByteArray text;
        QByteArray cardType; // the whole attribute
    };

    const Line &line(quint16 node, int indentation);
    void build(quint16 node, bool help, Line *line);
    const Name &name(int number);
    void appendNumber(quint32 number);

    const MenuReader &m_reader;
    QVector<Line> m_lines; // two per node, without and with the help attribute
    QByteArray m_text;
    QVector<Name> m_names; // the last for every number beyond set 0
};

#endif // MENUITEMLINES_H
