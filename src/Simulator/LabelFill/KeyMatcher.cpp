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

// The keys that first finds one after the other, each search starting
// where the last key ended.
template<typename Find>
void collect(Find first, std::string_view line, QVector<KeyMatcher::Key> *keys)
{
    int offset = 0;
    for (KeyMatcher::Key key = first(line); key.isValid(); key = first(line.substr(size_t(offset)))) {
        key.position += offset;
        keys->append(key);
        offset = key.end();
    }
}

} // namespace

KeyMatcher::Key KeyMatcher::firstTextIdKey(std::string_view text)
{
    for (size_t colon = text.find(':', 1); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        if (text[colon - 1] != 'H')
            continue;
        if (const int digits = digitRunLength(text.substr(colon + 1)))
            return {int(colon - 1), 2 + digits};
    }
    return {};
}

KeyMatcher::Key KeyMatcher::firstFunctionBlockKey(std::string_view text)
{
    // A closing quote may open the next key.
    size_t open = text.find('"');
    while (open != std::string_view::npos) {
        const size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos)
            break;
        if (isFunctionBlockKey(text.substr(open + 1, close - open - 1)))
            return {int(open + 1), int(close - open - 1)};
        open = close;
    }
    return {};
}

const QVector<KeyMatcher::Key> &KeyMatcher::match(std::string_view line)
{
    m_textIdKeys.clear();
    m_functionBlockKeys.clear();
    m_keys.clear();
    if (line.find(':') == std::string_view::npos)
        return m_keys;
    collect(firstTextIdKey, line, &m_textIdKeys);
    // Most lines hold no function-block key: no walk from quote to quote.
    if (line.find("HFB:") != std::string_view::npos)
        collect(firstFunctionBlockKey, line, &m_functionBlockKeys);

    if (m_functionBlockKeys.isEmpty())
        return m_textIdKeys;
    // Text-id keys are replaced first; a function-block key that lost
    // characters to one of them is no longer a key of the input.
    int next = 0;
    for (const Key &key : qAsConst(m_functionBlockKeys)) {
        while (next < m_textIdKeys.size() && m_textIdKeys.at(next).end() <= key.position)
            m_keys.append(m_textIdKeys.at(next++));
        if (next == m_textIdKeys.size() || m_textIdKeys.at(next).position >= key.end())
            m_keys.append(key);
    }
    while (next < m_textIdKeys.size())
        m_keys.append(m_textIdKeys.at(next++));
    return m_keys;
}
