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

// Of sixteen bytes, one bit each for double quotes, for angle brackets,
// and for apostrophes and ampersands.
struct ChunkBits
{
    quint32 quotes = 0;
    quint32 angles = 0;
    quint32 others = 0;
};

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
    ChunkBits bits;
    for (int i = 0; i < 16; ++i) {
        const char c = bytes[i];
        bits.quotes |= quint32(c == '"') << i;
        bits.angles |= quint32(c == '<' || c == '>') << i;
        bits.others |= quint32(c == '\'' || c == '&') << i;
    }
    return bits;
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
}

MarkupTracker::Place MarkupTracker::placeOf(KeyMatcher::Key key)
{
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
    advance(m_line.size());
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
