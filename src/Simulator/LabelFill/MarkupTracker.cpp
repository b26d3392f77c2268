#include "Simulator/LabelFill/MarkupTracker.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The first position from from on, before to, whose byte matches; to when
// there is none.
template<typename Match>
size_t findFirst(std::string_view line, size_t from, size_t to, Match match)
{
    for (size_t i = from; i < to; ++i) {
        if (match(line[i]))
            return i;
    }
    return to;
}

// Bytes that may follow the "&" of a reference: those of names, the "#" of
// a character reference, and every byte of a character outside ASCII.
bool isReferenceByte(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
        || u == ':' || u == '.' || u == '-' || u == '#';
}

// Of sixteen bytes, or fewer at the end of a line, one bit each for double
// quotes, for angle brackets, and for apostrophes and ampersands.
struct ChunkBits
{
    quint32 quotes = 0;
    quint32 angles = 0;
    quint32 others = 0;

    ChunkBits operator>>(int shift) const { return {quotes >> shift, angles >> shift, others >> shift}; }
};

ChunkBits chunkBits(const char *bytes, size_t count)
{
    ChunkBits bits;
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        bits.quotes |= quint32(c == '"') << i;
        bits.angles |= quint32(c == '<' || c == '>') << i;
        bits.others |= quint32(c == '\'' || c == '&') << i;
    }
    return bits;
}

ChunkBits chunkBits(const char *bytes)
{
#ifdef __SSE2__
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    // "<" and ">" differ in one bit, as do "&" and "'".
    const auto is = [chunk](char c, char bit) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(bit)), _mm_set1_epi8(c)));
    };
    return {quint32(is('"', 0)), quint32(is('>', 0x02)), quint32(is('\'', 0x01))};
#else
    return chunkBits(bytes, 16);
#endif
}

bool isDelimiter(char c)
{
    return c == '"' || c == '<' || c == '>' || c == '\'' || c == '&';
}

// The first byte from from on, before to, that changes anything in
// character data, tags and values; to when there is none.
size_t findDelimiter(std::string_view line, size_t from, size_t to)
{
#ifdef __SSE2__
    for (; from + 16 <= to; from += 16) {
        const ChunkBits bits = chunkBits(line.data() + from);
        if (const quint32 found = bits.quotes | bits.angles | bits.others)
            return from + size_t(__builtin_ctz(found));
    }
#endif
    return findFirst(line, from, to, isDelimiter);
}

} // namespace

void MarkupTracker::start(std::string_view line)
{
    m_line = line;
    m_position = 0;
    m_oneTagLine = startOneTagLine();
}

MarkupTracker::Place MarkupTracker::placeOf(KeyMatcher::Key key)
{
    if (m_oneTagLine)
        return placeInOneTagLine(size_t(key.position));
    advance(size_t(key.position));
    const Place begin = place();
    if (begin == Place::Markup)
        return begin;
    // A text-id key holds no delimiter; a quoted function-block key may.
    const size_t end = size_t(key.end());
    if (findDelimiter(m_line, size_t(key.position), end) == end)
        return begin;
    const quint64 piece = m_piece;
    advance(end);
    return m_piece == piece && place() == begin ? begin : Place::Markup;
}

void MarkupTracker::finish()
{
    if (!m_oneTagLine)
        advance(m_line.size());
}

// A line that begins in character data and holds no apostrophe and no "&",
// no "<" or ">" but those of one start or end tag, and no quote but those
// of its values. It ends in character data.
bool MarkupTracker::startOneTagLine()
{
    const size_t size = m_line.size();
    if (m_state != State::Content || m_inReference || size > MaxOneTagLine)
        return false;
    const char *const data = m_line.data();
    quint32 others = 0;
    int angles = 0;
    size_t anglePositions[2] = {size, size};
    bool oddQuotes = false;
    size_t firstQuote = size;
    size_t lastQuote = 0;
    for (size_t word = 0; word * 64 < size; ++word) {
        quint64 quoteBits = 0;
        quint64 angleBits = 0;
        for (size_t at = word * 64; at < std::min(size, word * 64 + 64); at += 16) {
            // The end of the line: the last sixteen bytes, or all of a
            // shorter line.
            const ChunkBits bits = at + 16 <= size ? chunkBits(data + at)
                : size >= 16                       ? chunkBits(data + size - 16) >> int(at + 16 - size)
                                                   : chunkBits(data + at, size - at);
            others |= bits.others;
            quoteBits |= quint64(bits.quotes) << (at % 64);
            angleBits |= quint64(bits.angles) << (at % 64);
        }
        m_quoteBits[word] = quoteBits;
        if (quoteBits != 0) {
            firstQuote = std::min(firstQuote, word * 64 + size_t(__builtin_ctzll(quoteBits)));
            lastQuote = word * 64 + 63 - size_t(__builtin_clzll(quoteBits));
            oddQuotes ^= __builtin_parityll(quoteBits);
        }
        for (; angleBits != 0; angleBits &= angleBits - 1) {
            if (angles == 2)
                return false;
            anglePositions[angles++] = word * 64 + size_t(__builtin_ctzll(angleBits));
        }
    }
    if (others != 0 || angles == 1)
        return false;
    m_tagBegin = anglePositions[0];
    m_tagEnd = anglePositions[1];
    if (angles == 0)
        return true;
    const char opened = data[m_tagBegin + 1];
    return data[m_tagBegin] == '<' && data[m_tagEnd] == '>' && opened != '!' && opened != '?' && !oddQuotes
        && (firstQuote == size || (firstQuote > m_tagBegin && lastQuote < m_tagEnd));
}

// No key holds a delimiter there: where it begins is where it stands, and
// no quote stands before the tag.
MarkupTracker::Place MarkupTracker::placeInOneTagLine(size_t at) const
{
    if (at < m_tagBegin || at > m_tagEnd)
        return Place::CharacterData;
    bool odd = __builtin_parityll(m_quoteBits[at / 64] & ((quint64(1) << (at % 64)) - 1));
    for (size_t word = 0; word < at / 64; ++word)
        odd ^= __builtin_parityll(m_quoteBits[word]);
    return odd ? Place::DoubleQuotedValue : Place::Markup;
}

MarkupTracker::Place MarkupTracker::place() const
{
    if (m_inReference)
        return Place::Markup;
    if (m_state == State::Content)
        return Place::CharacterData;
    if (m_state == State::Value)
        return m_quote == '\'' ? Place::SingleQuotedValue : Place::DoubleQuotedValue;
    return Place::Markup;
}

// Takes the markup that begins before to whole, so the position may end
// beyond it: no key begins inside the delimiters that are taken.
void MarkupTracker::advance(size_t to)
{
    while (m_position < to) {
        switch (m_state) {
        case State::Content:
        case State::Tag:
        case State::Value:
            m_position = m_inReference ? stepReference(to) : stepText(to);
            break;
        case State::Comment:
            m_position = stepUntil(to, "-->");
            break;
        case State::Instruction:
            m_position = stepUntil(to, "?>");
            break;
        case State::CData:
            m_position = stepUntil(to, "]]>");
            break;
        case State::Declaration:
            m_position = stepDeclaration(to);
            break;
        case State::Subset:
            m_position = stepSubset(to);
            break;
        case State::Literal:
            m_position = stepLiteral(to);
            break;
        }
    }
}

// Character data, tags and values, from delimiter to delimiter, until a
// reference or other markup begins.
size_t MarkupTracker::stepText(size_t to)
{
    for (size_t at = findDelimiter(m_line, m_position, to); at < to; at = findDelimiter(m_line, at + 1, to)) {
        if (const size_t next = takeDelimiter(at))
            return next;
    }
    return to;
}

// Past the delimiter at at when a reference or other markup begins there,
// else 0: character data, tags and values go on.
size_t MarkupTracker::takeDelimiter(size_t at)
{
    const char c = m_line[at];
    switch (m_state) {
    case State::Content:
        if (c == '<')
            return openMarkup(at);
        if (c == '&') {
            m_inReference = true;
            return at + 1;
        }
        break;
    case State::Tag:
        if (c == '>') {
            enterText(State::Content);
        } else if (c == '"' || c == '\'') {
            m_quote = c;
            enterText(State::Value);
        }
        break;
    default:
        if (c == m_quote) {
            m_state = State::Tag;
        } else if (c == '&') {
            m_inReference = true;
            return at + 1;
        }
    }
    return 0;
}

// A reference ends at its ";", or at any byte no reference holds, so that
// a stray "&" of a document that is not well-formed costs no more than its
// word.
size_t MarkupTracker::stepReference(size_t to)
{
    const size_t at = findFirst(m_line, m_position, to, [](char c) { return !isReferenceByte(c); });
    if (at == to)
        return to;
    m_inReference = false;
    return m_line[at] == ';' ? at + 1 : at;
}

// Comments, instructions and CDATA sections end at their first close.
size_t MarkupTracker::stepUntil(size_t to, std::string_view close)
{
    // A close that begins before to is seen whole.
    const size_t end = std::min(m_line.size(), to + close.size() - 1);
    const size_t at = m_line.substr(0, end).find(close, m_position);
    if (at == std::string_view::npos)
        return to;
    if (m_inSubset && m_state != State::CData)
        m_state = State::Subset;
    else
        enterText(State::Content);
    return at + close.size();
}

// Literals may hold "[" and ">".
size_t MarkupTracker::stepDeclaration(size_t to)
{
    const size_t at
        = findFirst(m_line, m_position, to, [](char c) { return c == '"' || c == '\'' || c == '[' || c == '>'; });
    if (at == to)
        return to;
    switch (m_line[at]) {
    case '[':
        m_state = State::Subset;
        m_inSubset = true;
        break;
    case '>':
        enterText(State::Content);
        break;
    default:
        m_quote = m_line[at];
        m_state = State::Literal;
    }
    return at + 1;
}

// Comments and instructions of the subset may hold quotes and "]".
size_t MarkupTracker::stepSubset(size_t to)
{
    const size_t at
        = findFirst(m_line, m_position, to, [](char c) { return c == '"' || c == '\'' || c == ']' || c == '<'; });
    if (at == to)
        return to;
    switch (m_line[at]) {
    case ']':
        m_state = State::Declaration;
        m_inSubset = false;
        return at + 1;
    case '<':
        return openMarkup(at);
    default:
        m_quote = m_line[at];
        m_state = State::Literal;
        return at + 1;
    }
}

size_t MarkupTracker::stepLiteral(size_t to)
{
    const size_t at = m_line.substr(0, to).find(m_quote, m_position);
    if (at == std::string_view::npos)
        return to;
    m_state = m_inSubset ? State::Subset : State::Declaration;
    return at + 1;
}

// What the "<" at at opens. In the subset only comments and instructions
// matter; the literals of its declarations are found on the way.
size_t MarkupTracker::openMarkup(size_t at)
{
    const char next = at + 1 < m_line.size() ? m_line[at + 1] : 0;
    if (next == '?') {
        m_state = State::Instruction;
        return at + 2;
    }
    if (next == '!' && startsWith(at + 2, "--")) {
        m_state = State::Comment;
        return at + 4;
    }
    if (m_inSubset)
        return at + 1;
    if (next == '!' && startsWith(at + 2, "[CDATA[")) {
        m_state = State::CData;
        return at + 9;
    }
    if (next == '!') {
        m_state = State::Declaration;
        return at + 2;
    }
    m_state = State::Tag;
    return at + 1;
}

void MarkupTracker::enterText(State state)
{
    m_state = state;
    ++m_piece;
}

bool MarkupTracker::startsWith(size_t at, std::string_view text) const
{
    return m_line.substr(at, text.size()) == text;
}
