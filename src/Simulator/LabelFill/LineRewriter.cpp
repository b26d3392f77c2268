#include "Simulator/LabelFill/LineRewriter.h"

#include "Simulator/LabelFill/BufferedWriter.h"

#include <QTranslator>

#include <algorithm>

namespace {

// Most texts have nothing to escape, and toHtmlEscaped() always builds a copy.
QString escaped(const QString &text)
{
    const auto isMarkup = [](QChar c) {
        return c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"');
    };
    return std::any_of(text.cbegin(), text.cend(), isMarkup) ? text.toHtmlEscaped() : text;
}

} // namespace

LineRewriter::LineRewriter(const QTranslator *translator, BufferedWriter *out)
    : m_translator(translator)
    , m_out(out)
{
}

void LineRewriter::rewrite(std::string_view line)
{
    size_t copied = 0;
    for (const KeyMatcher::Key &key : m_matcher.match(line)) {
        m_out->write(line.substr(copied, size_t(key.position) - copied));
        writeTranslation(line.substr(size_t(key.position), size_t(key.length)));
        copied = size_t(key.end());
    }
    m_out->write(line.substr(copied));
}

// The key goes to the translator in the encoding of the line, UTF-8, which
// is what the translator decodes.
void LineRewriter::writeTranslation(std::string_view key)
{
    m_key.assign(key);
    const QByteArray text = escaped(m_translator->translate("", m_key.c_str(), nullptr, -1)).toUtf8();
    m_out->write(std::string_view(text.constData(), size_t(text.size())));
}
