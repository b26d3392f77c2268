#ifndef TEXTCACHE_H
#define TEXTCACHE_H

#include <QtGlobal>

#include <optional>
#include <string_view>
#include <vector>

// The written form of each text id's text met so far, in one block of bytes.
// A menu names the same ids over and over and their texts cannot change
// while it is rewritten: reading the bytes back costs a fraction of
// translating and escaping anew, and far fewer cache misses than the
// translation table. Bounded: once full, further texts are not kept. The
// ids come from the device's files, so the spread is seeded per cache: no
// set of ids can be chosen to pile up in one run of slots.
class TextCache
{
public:
    static constexpr int MaxEntries = 1 << 20;
    static constexpr int MaxBytes = 32 << 20;

    TextCache();

    std::optional<std::string_view> find(quint32 id) const;
    // False when the cache is full and the text was not kept.
    bool insert(quint32 id, std::string_view text);

    // Hints for an id to come: its slot into the processor's cache, and
    // once that is there, its text; true when the cache holds the id.
    void prefetchSlot(quint32 id) const;
    bool prefetchText(quint32 id) const;

private:
    struct Slot
    {
        quint32 id;
        quint32 offset;
    };
    static constexpr quint32 Empty = 0xffffffffu;

    quint32 indexOf(quint32 id) const;
    const Slot *slotOf(quint32 id) const;
    void grow();

    std::vector<Slot> m_slots;
    std::vector<char> m_bytes;
    int m_count = 0;
    int m_shift = 32;
    quint32 m_multiplier;
};

#endif // TEXTCACHE_H
