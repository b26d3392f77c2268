#include "Simulator/LabelFill/LineRewriter.h"

#include "Simulator/LabelFill/BufferedWriter.h"

#include <QDebug>
#include <QTranslator>

#include <algorithm>
#include <limits>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Printable ASCII without markup, what nearly every text is, copied one
// byte a unit, eight units at a time; false at the first unit that is not.
bool copyPlain(const char16_t *units, int size, char *out)
{
    int i = 0;
#ifdef __SSE2__
    for (; i + 8 <= size; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const auto is = [chunk](char16_t c) { return _mm_cmpeq_epi16(chunk, _mm_set1_epi16(short(c))); };
        // Signed: a unit from 0x8000 on is below 0x20.
        const __m128i outside
            = _mm_or_si128(_mm_cmplt_epi16(chunk, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(chunk, _mm_set1_epi16(0x7e)));
        const __m128i markup = _mm_or_si128(_mm_or_si128(is(u'&'), is(u'<')), _mm_or_si128(is(u'>'), is(u'"')));
        if (_mm_movemask_epi8(_mm_or_si128(outside, markup)) != 0)
            return false;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(chunk, chunk));
    }
#endif
    for (; i < size; ++i) {
        const char16_t c = units[i];
        if (c < 0x20 || c >= 0x7f || c == u'&' || c == u'<' || c == u'>' || c == u'"')
            return false;
        out[i] = char(c);
    }
    return true;
}

// The text in UTF-8 with markup escaped, in one pass into a buffer that is
// reused from key to key: no string is built per key. A surrogate without
// its partner becomes U+FFFD, as do U+FFFE and U+FFFF, which XML cannot
// carry either.
QByteArray escapedUtf8(const QString &text, QByteArray *buffer)
{
    if (buffer->size() < text.size() * MaxBytesPerUnit)
        buffer->resize(text.size() * MaxBytesPerUnit);
    char *out = buffer->data();
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    if (copyPlain(units, text.size(), out))
        return QByteArray::fromRawData(out, text.size());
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
        } else if (QChar::isSurrogate(c) || c >= 0xFFFE) {
            out = std::copy_n(replacementCharacter, 3, out);
        } else {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return QByteArray::fromRawData(buffer->constData(), int(out - buffer->constData()));
}

// Lines held before they are written: their texts are fetched halfway.
// A power of two.
const int HeldLines = 8;
// The keys of a long line found ahead of those written.
const size_t KeysPerPiece = 256;
const size_t AllKeys = std::numeric_limits<size_t>::max();

std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

std::string written(const QString &text)
{
    QByteArray buffer;
    return std::string(view(escapedUtf8(text, &buffer)));
}

} // namespace

LineRewriter::LineRewriter(const QTranslator *translator, const QString &notFound, BufferedWriter *out,
                           Prefetcher prefetcher)
    : m_translator(translator)
    , m_notFound(notFound)
    , m_notFoundWritten(written(notFound))
    , m_out(out)
    , m_prefetcher(std::move(prefetcher))
    , m_pending(HeldLines)
{
}

void LineRewriter::rewrite(std::string_view line)
{
    // Held lines are copies: a long one is written at once, after those
    // held, so that memory stays at a few short lines beside the reader's.
    if (line.size() > MaxHeldLineLength) {
        rewriteLong(line);
        return;
    }
    if (m_held == HeldLines) {
        const PendingLine &oldest = pending(HeldLines - 1);
        write(oldest.text(), oldest.keys);
        m_oldest = (m_oldest + 1) & (HeldLines - 1);
        --m_held;
    }
    ++m_held;
    hold(line, &pending(0));
    if (m_held > HeldLines / 2)
        fetchTexts(pending(HeldLines / 2).keys);
}

void LineRewriter::finish()
{
    for (; m_held > 0; --m_held) {
        const PendingLine &oldest = m_pending[size_t(m_oldest)];
        write(oldest.text(), oldest.keys);
        m_oldest = (m_oldest + 1) & (HeldLines - 1);
    }
    m_oldest = 0;
}

// Age 0 is the line given last, m_held - 1 the oldest held.
LineRewriter::PendingLine &LineRewriter::pending(int age)
{
    return m_pending[size_t(m_oldest + m_held - 1 - age) & (HeldLines - 1)];
}

void LineRewriter::hold(std::string_view line, PendingLine *pending)
{
    std::copy(line.begin(), line.end(), pending->bytes.begin());
    pending->size = line.size();
    startLine(pending->text());
    findKeys(pending->text(), AllKeys, &pending->keys);
    m_tracker.finish();
}

// However many keys the line holds, only a piece of them is known at once.
void LineRewriter::rewriteLong(std::string_view line)
{
    finish();
    startLine(line);
    size_t written = 0;
    for (bool more = true; more;) {
        more = findKeys(line, KeysPerPiece, &m_pieceKeys);
        fetchTexts(m_pieceKeys);
        written = writeKeys(line, written, m_pieceKeys);
    }
    m_tracker.finish();
    m_out->write(line.substr(written));
}

void LineRewriter::startLine(std::string_view line)
{
    m_matcher.start(line);
    m_tracker.start(line);
}

// The next keys of the line that stand where a text goes, at most limit of
// them, with their ids, whose slots are fetched on the way; false once the
// line has no more.
bool LineRewriter::findKeys(std::string_view line, size_t limit, std::vector<PendingKey> *keys)
{
    keys->clear();
    while (keys->size() < limit) {
        const KeyMatcher::Key key = m_matcher.next();
        if (!key.isValid())
            return false;
        const Place place = m_tracker.placeOf(key);
        if (place == Place::Markup)
            continue;
        const bool plain = line[size_t(key.position) + 1] == ':';
        keys->push_back({key, plain, place});
        if (!key.textId())
            continue;
        if (plain)
            m_cache.prefetchSlot(*key.textId());
        if (m_prefetcher.slot)
            m_prefetcher.slot(*key.textId());
    }
    return true;
}

void LineRewriter::fetchTexts(const std::vector<PendingKey> &keys)
{
    for (const PendingKey &pending : keys) {
        const std::optional<quint32> id = pending.key.textId();
        if (!id || (pending.plain && m_cache.prefetchText(*id)))
            continue;
        if (m_prefetcher.text)
            m_prefetcher.text(*id);
    }
}

void LineRewriter::write(std::string_view bytes, const std::vector<PendingKey> &keys)
{
    m_out->write(bytes.substr(writeKeys(bytes, 0, keys)));
}

// The bytes from from on up to each key, and its text; the end of the last.
size_t LineRewriter::writeKeys(std::string_view bytes, size_t from, const std::vector<PendingKey> &keys)
{
    for (const PendingKey &key : keys) {
        m_out->write(bytes.substr(from, size_t(key.key.position) - from));
        writeTranslation(bytes.substr(size_t(key.key.position), size_t(key.key.length)), key);
        from = size_t(key.key.end());
    }
    return from;
}

void LineRewriter::writeTranslation(std::string_view key, const PendingKey &pending)
{
    const std::optional<quint32> id = pending.key.textId();
    if (!id) {
        if (pending.plain)
            qDebug() << "Key names no text id:" << QString::fromUtf8(key.data(), int(key.size()));
        writeText(m_notFoundWritten, pending.place);
        return;
    }
    if (pending.plain) {
        if (const std::optional<std::string_view> cached = m_cache.find(*id)) {
            writeText(*cached, pending.place);
            return;
        }
    }
    writeText(view(translation(key, pending)), pending.place);
}

// The escaped text as it may stand where the key stood: an apostrophe
// would end a value between apostrophes, and in character data a "]" at
// the end could make "]]>" with what follows.
void LineRewriter::writeText(std::string_view text, Place place)
{
    if (place == Place::SingleQuotedValue) {
        for (size_t at = text.find('\''); at != std::string_view::npos; at = text.find('\'')) {
            m_out->write(text.substr(0, at));
            m_out->write("&apos;");
            text.remove_prefix(at + 1);
        }
    } else if (place == Place::CharacterData && !text.empty() && text.back() == ']') {
        m_out->write(text.substr(0, text.size() - 1));
        m_out->write("&#93;");
        return;
    }
    m_out->write(text);
}

// The key goes to the translator in the encoding of the line, UTF-8, which
// is what the translator decodes. The escaped text, kept for the next
// occurrence of a plain text id.
QByteArray LineRewriter::translation(std::string_view key, const PendingKey &pending)
{
    m_key.assign(key);
    const QString text = m_translator->translate("", m_key.c_str(), nullptr, -1);
    const QByteArray escaped = escapedUtf8(text, &m_buffer);
    if (pending.plain && text != m_notFound)
        m_cache.insert(*pending.key.textId(), view(escaped));
    return escaped;
}
