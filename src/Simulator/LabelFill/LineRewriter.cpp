#include "Simulator/LabelFill/LineRewriter.h"

#include "Simulator/LabelFill/BufferedWriter.h"

#include <QTranslator>

#include <algorithm>

namespace {

// The longest form of one UTF-16 unit: "&quot;".
constexpr int MaxBytesPerUnit = 6;
const char replacementCharacter[] = "\xEF\xBF\xBD";

// Markup escaped; line breaks and tabs as references, so that a reader of
// the attribute gets them back instead of spaces and the output keeps the
// input's lines; the other control characters cannot stand in XML at all.
char *putEscaped(char16_t c, char *out)
{
    switch (c) {
    case u'&':
        return std::copy_n("&amp;", 5, out);
    case u'<':
        return std::copy_n("&lt;", 4, out);
    case u'>':
        return std::copy_n("&gt;", 4, out);
    case u'"':
        return std::copy_n("&quot;", 6, out);
    case u'\t':
        return std::copy_n("&#9;", 4, out);
    case u'\n':
        return std::copy_n("&#10;", 5, out);
    case u'\r':
        return std::copy_n("&#13;", 5, out);
    default:
        if (c < 0x20)
            return std::copy_n(replacementCharacter, 3, out);
        *out = char(c);
        return out + 1;
    }
}

// The text in UTF-8 with markup escaped, in one pass into a buffer that is
// reused from key to key: no string is built per key. A surrogate without
// its partner becomes U+FFFD.
QByteArray escapedUtf8(const QString &text, QByteArray *buffer)
{
    if (buffer->size() < text.size() * MaxBytesPerUnit)
        buffer->resize(text.size() * MaxBytesPerUnit);
    char *out = buffer->data();
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            out = putEscaped(c, out);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(units[i + 1])) {
            const uint code = QChar::surrogateToUcs4(c, units[++i]);
            *out++ = char(0xF0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3F));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            out = std::copy_n(replacementCharacter, 3, out);
        } else {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return QByteArray::fromRawData(buffer->constData(), int(out - buffer->constData()));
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
    const QByteArray text = escapedUtf8(m_translator->translate("", m_key.c_str(), nullptr, -1), &m_buffer);
    m_out->write(std::string_view(text.constData(), size_t(text.size())));
}
