#include "Simulator/LabelFill/KeyMatcher.h"

#include <QString>

#include <limits>

namespace {

// Bytes of the UTF-8 sequence that a lead byte opens, for the sequences
// that can hold a character of the Basic Multilingual Plane.
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    return 0;
}

// Bytes of the digit at the start of text, 0 when it does not start with one.
int digitLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const unsigned char lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80)
        return lead >= '0' && lead <= '9' ? 1 : 0;
    const int length = sequenceLength(lead);
    if (length == 0 || size_t(length) > text.size())
        return 0;
    // Qt's decoder decides what a sequence is, as it does for QRegExp.
    const QString character = QString::fromUtf8(text.data(), length);
    return character.size() == 1 && character.at(0).isDigit() ? length : 0;
}

// A run of digits and the number it writes: none when a digit is not
// ASCII or the number does not fit in 32 bits.
struct DigitRun
{
    size_t length = 0;
    std::optional<quint32> number;
};

DigitRun digitRun(std::string_view text)
{
    const quint64 largest = std::numeric_limits<quint32>::max();
    DigitRun run;
    quint64 value = 0;
    bool ascii = true;
    for (;;) {
        // ASCII digits without the decoder: what nearly every key holds.
        for (; run.length < text.size() && text[run.length] >= '0' && text[run.length] <= '9'; ++run.length) {
            if (value <= largest)
                value = value * 10 + quint64(text[run.length] - '0');
        }
        if (run.length == text.size() || static_cast<unsigned char>(text[run.length]) < 0x80)
            break;
        const int length = digitLength(text.substr(run.length));
        if (length == 0)
            break;
        run.length += size_t(length);
        ascii = false;
    }
    if (ascii && run.length > 0 && value <= largest)
        run.number = quint32(value);
    return run;
}

// Whether text is a function-block key; if so, its id goes to id.
bool isFunctionBlockKey(std::string_view text, std::optional<quint32> *id)
{
    static constexpr std::string_view prefix = "HFB:";
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    const DigitRun run = digitRun(text.substr(prefix.size()));
    const size_t colon = prefix.size() + run.length;
    if (run.length == 0 || colon + 1 >= text.size() || text[colon] != ':')
        return false;
    *id = run.number;
    return true;
}

} // namespace

KeyMatcher::Key KeyMatcher::firstTextIdKey(std::string_view text)
{
    KeyMatcher matcher;
    matcher.m_line = text;
    return matcher.textIdKeyFrom(text.find(':'));
}

KeyMatcher::Key KeyMatcher::firstFunctionBlockKey(std::string_view text)
{
    KeyMatcher matcher;
    matcher.m_line = text;
    return matcher.functionBlockKeyFrom(0);
}

const QVector<KeyMatcher::Key> &KeyMatcher::match(std::string_view line)
{
    m_keys.clear();
    start(line);
    for (Key key = next(); key.isValid(); key = next())
        m_keys.append(key);
    return m_keys;
}

void KeyMatcher::start(std::string_view line)
{
    m_line = line;
    m_textIdKey = m_functionBlockKey = Key();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    m_textIdKey = textIdKeyFrom(colon);
    // Most lines hold no function-block key: no walk from quote to quote.
    if (line.find("HFB:", colon < 3 ? 0 : colon - 3) != std::string_view::npos)
        m_functionBlockKey = functionBlockKeyFrom(0);
}

// Text-id keys are replaced first; a function-block key that shares
// characters with one of them is no longer a key of the input.
KeyMatcher::Key KeyMatcher::next()
{
    for (;;) {
        const Key textId = m_textIdKey;
        const Key block = m_functionBlockKey;
        if (textId.isValid() && (!block.isValid() || textId.end() <= block.position)) {
            m_textIdKey = textIdKeyFrom(m_line.find(':', size_t(textId.end()) + 1));
            return textId;
        }
        if (!block.isValid())
            return Key();
        // The closing quote of a key may open the next one.
        m_functionBlockKey = functionBlockKeyFrom(size_t(block.end()));
        if (!textId.isValid() || textId.position >= block.end())
            return block;
    }
}

// The first "H:" and its digits whose colon is the one at colon or a later
// one.
KeyMatcher::Key KeyMatcher::textIdKeyFrom(size_t colon)
{
    for (; colon != std::string_view::npos; colon = m_line.find(':', colon + 1)) {
        if (colon == 0 || m_line[colon - 1] != 'H')
            continue;
        const DigitRun run = digitRun(m_line.substr(colon + 1));
        if (run.length > 0)
            return {int(colon - 1), int(2 + run.length), run.number ? qint64(*run.number) : -1};
    }
    return {};
}

// The first quoted function-block key whose opening quote stands at from
// or after it.
KeyMatcher::Key KeyMatcher::functionBlockKeyFrom(size_t from)
{
    constexpr size_t none = std::string_view::npos;
    for (size_t open = m_line.find('"', from); open != none;) {
        const size_t close = m_line.find('"', open + 1);
        if (close == none)
            break;
        std::optional<quint32> id;
        if (isFunctionBlockKey(m_line.substr(open + 1, close - open - 1), &id))
            return {int(open + 1), int(close - open - 1), id ? qint64(*id) : -1};
        open = close;
    }
    return {};
}
