#ifndef KEYMATCHER_H
#define KEYMATCHER_H

#include <QVector>
#include <QtGlobal>

#include <optional>
#include <string_view>

// Finds the text keys of one menu line. It works on the line's UTF-8 bytes,
// so everything around a key passes through unchanged; a digit is what
// QRegExp's \d takes, a decimal digit of the Basic Multilingual Plane.
class KeyMatcher
{
public:
    struct Key
    {
        int position = -1;
        int length = 0;
        // The text id the key names, -1 when its digits are not all ASCII
        // or its number does not fit in 32 bits: no language binary holds
        // a text for such a key, so it has none. Not an optional, so that
        // a key goes about in two registers.
        qint64 id = -1;

        bool isValid() const { return position >= 0; }
        int end() const { return position + length; }
        std::optional<quint32> textId() const { return id >= 0 ? std::optional<quint32>(quint32(id)) : std::nullopt; }
    };

    // The first "H:" with the whole run of digits after it.
    static Key firstTextIdKey(std::string_view text);
    // The first "HFB:", digits, ":" and at least one more character written
    // between two double quotes; the key is returned without the quotes.
    static Key firstFunctionBlockKey(std::string_view text);

    // Every key of the line, in line order: each text-id key, and each quoted
    // function-block key that shares no character with a text-id key.
    const QVector<Key> &match(std::string_view line);

    // The same keys one at a time, so that a long line's keys need not all
    // be held: start() on a line that stays valid, then next() until it
    // gives an invalid key.
    void start(std::string_view line);
    Key next();

private:
    Key textIdKeyFrom(size_t colon);
    Key functionBlockKeyFrom(size_t from);

    std::string_view m_line;
    // The next key of each kind, not yet given out.
    Key m_textIdKey;
    Key m_functionBlockKey;
    QVector<Key> m_keys;
};

#endif // KEYMATCHER_H
