#include "Simulator/LabelFill/KeyMatcher.h"

#include <QString>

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

int digitRunLength(std::string_view text)
{
    size_t run = 0;
    for (;;) {
        // ASCII digits without the decoder: what nearly every key holds.
        while (run < text.size() && text[run] >= '0' && text[run] <= '9')
            ++run;
        if (run == text.size() || static_cast<unsigned char>(text[run]) < 0x80)
            return int(run);
        const int length = digitLength(text.substr(run));
        if (length == 0)
            return int(run);
        run += size_t(length);
    }
}

bool isFunctionBlockKey(std::string_view text)
{
    static constexpr std::string_view prefix = "HFB:";
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    const size_t digits = size_t(digitRunLength(text.substr(prefix.size())));
    const size_t colon = prefix.size() + digits;
    return digits > 0 && colon + 1 < text.size() && text[colon] == ':';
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
        if (const int digits = digitRunLength(m_line.substr(colon + 1)))
            return {int(colon - 1), 2 + digits};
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
        if (isFunctionBlockKey(m_line.substr(open + 1, close - open - 1)))
            return {int(open + 1), int(close - open - 1)};
        open = close;
    }
    return {};
}
