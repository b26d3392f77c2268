#include "Simulator/LabelFill/LineRewriter.h"

#include "Simulator/LabelFill/BufferedWriter.h"

#include <QTranslator>

#include <cstring>


namespace {

// The longest form of one UTF-16 unit: "&quot;".
constexpr int MaxBytesPerUnit = 6;

char *putEscaped(char16_t c, char *out)
{
    const auto put = [out](const char *entity, int length) {
        std::memcpy(out, entity, size_t(length));
        return out + length;
    };
    switch (c) {
    case u'&':
        return put("&amp;", 5);
    case u'<':
        return put("&lt;", 4);
    case u'>':
        return put("&gt;", 4);
    case u'"':
        return put("&quot;", 6);
    default:
        *out = char(c);
        return out + 1;
    }
}

// The text in UTF-8 with markup escaped, in one pass into a buffer that is
// reused from key to key: no string is built per key. Surrogates (rare in
// menu texts) take Qt's own encoder.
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
        } else if (QChar::isSurrogate(c)) {
            return QByteArray::fromRawData(buffer->constData(), int(out - buffer->constData()))
                + text.mid(i).toHtmlEscaped().toUtf8();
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
