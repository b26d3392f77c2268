#ifndef LINEREWRITER_H
#define LINEREWRITER_H

#include "Simulator/LabelFill/KeyMatcher.h"

#include <QByteArray>

#include <string>
#include <string_view>

class BufferedWriter;
class QTranslator;

// Writes a menu line with every text key replaced by its translation. The
// bytes around the keys stay as they are; an inserted text is written in
// UTF-8 and escaped, so that it cannot end an attribute value or open
// markup, and it is never searched for keys again.
class LineRewriter
{
public:
    LineRewriter(const QTranslator *translator, BufferedWriter *out);

    void rewrite(std::string_view line);

private:
    void writeTranslation(std::string_view key);

    const QTranslator *m_translator;
    BufferedWriter *m_out;
    KeyMatcher m_matcher;
    std::string m_key;
    QByteArray m_buffer;
};

#endif // LINEREWRITER_H
