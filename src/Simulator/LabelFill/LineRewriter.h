#ifndef LINEREWRITER_H
#define LINEREWRITER_H

#include "Simulator/LabelFill/KeyMatcher.h"
#include "Simulator/LabelFill/MarkupTracker.h"
#include "Simulator/LabelFill/TextCache.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class BufferedWriter;
class QTranslator;

// Writes menu lines with every text key that stands in character data or an
// attribute value replaced by its translation; keys in other markup stay.
// The bytes around the keys stay as they are; an inserted text is written in
// UTF-8 and escaped, so that it cannot end an attribute value or open
// markup, and it is never searched for keys again. The text of a plain
// text-id key is translated once and then read from a cache, except the
// translator's text for a missing one (notFound), which it logs each time.
// A key whose id no language binary can hold is not asked for: it has no
// text.
//
// Lines are written a few lines behind the one last given, in their order:
// meanwhile the texts of the keys ahead are fetched into the processor's
// cache, so that a menu naming its texts in no order waits for memory
// far less. finish() writes the lines still held; a long line is written
// at once, after them, its keys found a bounded piece at a time.
class LineRewriter
{
public:
    // Hints about the ids to come, without effect on the translation: the
    // place of an id's text, then, once that is fetched, the text itself.
    struct Prefetcher
    {
        std::function<void(quint32)> slot;
        std::function<void(quint32)> text;
    };

    LineRewriter(const QTranslator *translator, const QString &notFound, BufferedWriter *out,
                 Prefetcher prefetcher = {});

    void rewrite(std::string_view line);
    void finish();

private:
    using Place = MarkupTracker::Place;
    struct PendingKey
    {
        KeyMatcher::Key key;
        bool plain; // "H:" and an id: a text that depends on nothing else
        Place place;
    };
    // Menu lines are short; a line longer than this is not held.
    static constexpr size_t MaxHeldLineLength = 4096;
    struct PendingLine
    {
        std::array<char, MaxHeldLineLength> bytes;
        size_t size = 0;
        std::vector<PendingKey> keys;

        std::string_view text() const { return std::string_view(bytes.data(), size); }
    };

    PendingLine &pending(int age);
    void hold(std::string_view line, PendingLine *pending);
    void rewriteLong(std::string_view line);
    void startLine(std::string_view line);
    bool findKeys(std::string_view line, size_t limit, std::vector<PendingKey> *keys);
    void fetchTexts(const std::vector<PendingKey> &keys);
    void write(std::string_view bytes, const std::vector<PendingKey> &keys);
    size_t writeKeys(std::string_view bytes, size_t from, const std::vector<PendingKey> &keys);
    void writeTranslation(std::string_view key, const PendingKey &pending);
    void writeText(std::string_view text, Place place);
    QByteArray translation(std::string_view key, const PendingKey &pending);

    const QTranslator *m_translator;
    const QString m_notFound;
    std::string m_notFoundWritten;
    BufferedWriter *m_out;
    const Prefetcher m_prefetcher;
    KeyMatcher m_matcher;
    MarkupTracker m_tracker;
    TextCache m_cache;
    std::vector<PendingLine> m_pending;
    std::vector<PendingKey> m_pieceKeys;
    int m_oldest = 0;
    int m_held = 0;
    std::string m_key;
    QByteArray m_buffer;
};

#endif // LINEREWRITER_H
