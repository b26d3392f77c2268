#ifndef MARKUPTRACKER_H
#define MARKUPTRACKER_H

#include "Simulator/LabelFill/KeyMatcher.h"

#include <QtGlobal>

#include <string_view>

// Follows a menu document's markup through its lines, so that only the keys
// that are menu texts are replaced: those in character data and in attribute
// values. A key elsewhere (in a name, a comment, a processing instruction, a
// CDATA section, the document type or a reference) is markup, and a text put
// in there could end it. Comments, tags and the like may span lines: the
// state carries from one line to the next.
class MarkupTracker
{
public:
    // Where a key stands; the three places of text differ in what would
    // end them.
    enum class Place : quint8 {
        Markup,
        CharacterData,
        DoubleQuotedValue,
        SingleQuotedValue,
    };

    // The line stays valid until the next start(); its keys are asked
    // about in line order, then finish() takes the state to its end.
    void start(std::string_view line);
    // Markup unless the whole key stands in one piece of character data or
    // one attribute value, outside any reference.
    Place placeOf(KeyMatcher::Key key);
    void finish();

private:
    enum class State : quint8 {
        Content, // character data, between markup
        Tag, // a start or end tag, outside its attribute values
        Value, // an attribute value, delimited by m_quote
        Comment,
        Instruction, // a processing instruction, the XML declaration too
        CData,
        Declaration, // the document type (or another "<!"), outside literals and its subset
        Subset, // the document type's internal subset
        Literal, // a quoted literal of a declaration, delimited by m_quote
    };

    bool startOneTagLine();
    Place placeInOneTagLine(size_t at) const;
    void advance(size_t to);
    size_t stepText(size_t to);
    size_t takeDelimiter(size_t at);
    size_t stepReference(size_t to);
    size_t stepUntil(size_t to, std::string_view close);
    size_t stepDeclaration(size_t to);
    size_t stepSubset(size_t to);
    size_t stepLiteral(size_t to);
    size_t openMarkup(size_t at);
    void enterText(State state);
    bool startsWith(size_t at, std::string_view text) const;
    Place place() const;

    std::string_view m_line;
    size_t m_position = 0;
    State m_state = State::Content;
    char m_quote = 0;
    bool m_inReference = false;
    bool m_inSubset = false;
    // Nearly every menu line is at most one tag whose values are all
    // double-quoted, with no reference and no apostrophe. The places of
    // such a line follow from where its tag stands and how many quotes
    // stand before a key, found in one pass over its bytes, without a step
    // for each delimiter.
    static constexpr size_t MaxOneTagLine = 4096;
    bool m_oneTagLine = false;
    size_t m_tagBegin = 0; // the tag's "<", the line's size when it has none
    size_t m_tagEnd = 0; // its ">"
    quint64 m_quoteBits[MaxOneTagLine / 64];
    // Counts the pieces of character data and the values entered: a key
    // that begins and ends in the same one stands in one piece.
    quint64 m_piece = 0;
};

#endif // MARKUPTRACKER_H
