#include "Simulator/LabelFill/TextCache.h"

#include <QRandomGenerator>

#include <cstring>

namespace {

const int FirstSlotBits = 12;
// Each text is kept behind its length.
const size_t LengthSize = sizeof(quint32);

} // namespace

// A random odd multiplier with its top bit set: ids that follow each other
// still spread over the table, and ids chosen against one multiplier do not
// meet under another.
TextCache::TextCache()
    : m_multiplier(QRandomGenerator::system()->generate() | 0x80000001u)
{
}

// Multiply-shift hashing with the cache's own multiplier.
quint32 TextCache::indexOf(quint32 id) const
{
    return quint32((id * m_multiplier) >> m_shift);
}

const TextCache::Slot *TextCache::slotOf(quint32 id) const
{
    if (m_slots.empty())
        return nullptr;
    const quint32 mask = quint32(m_slots.size() - 1);
    for (quint32 i = indexOf(id);; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.offset == Empty)
            return nullptr;
        if (slot.id == id)
            return &slot;
    }
}

std::optional<std::string_view> TextCache::find(quint32 id) const
{
    const Slot *slot = slotOf(id);
    if (!slot)
        return std::nullopt;
    quint32 length;
    std::memcpy(&length, m_bytes.data() + slot->offset, LengthSize);
    return std::string_view(m_bytes.data() + slot->offset + LengthSize, length);
}

void TextCache::prefetchSlot(quint32 id) const
{
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[indexOf(id)]);
}

// The length and the first bytes of a text, from the slot alone: reading
// the length here would wait for the very bytes asked for.
bool TextCache::prefetchText(quint32 id) const
{
    const Slot *slot = slotOf(id);
    if (slot) {
        __builtin_prefetch(m_bytes.data() + slot->offset);
        __builtin_prefetch(m_bytes.data() + slot->offset + 64);
    }
    return slot != nullptr;
}

bool TextCache::insert(quint32 id, std::string_view text)
{
    if (m_count >= MaxEntries || m_bytes.size() + LengthSize + text.size() > size_t(MaxBytes))
        return false;
    // At most half full, so that a search ends soon at an empty slot.
    if (2 * (m_count + 1) > int(m_slots.size()))
        grow();
    const quint32 mask = quint32(m_slots.size() - 1);
    quint32 i = indexOf(id);
    while (m_slots[i].offset != Empty) {
        if (m_slots[i].id == id)
            return true;
        i = (i + 1) & mask;
    }
    const quint32 length = quint32(text.size());
    m_slots[i] = {id, quint32(m_bytes.size())};
    m_bytes.insert(m_bytes.end(), reinterpret_cast<const char *>(&length),
                   reinterpret_cast<const char *>(&length) + LengthSize);
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    ++m_count;
    return true;
}

void TextCache::grow()
{
    // One bit more than the present 32 - m_shift: the 2049th text takes 4096 slots to 8192.
    const int bits = m_slots.empty() ? FirstSlotBits : 33 - m_shift;
    std::vector<Slot> old(size_t(1) << bits, Slot{0, Empty});
    old.swap(m_slots);
    m_shift = 32 - bits;
    const quint32 mask = quint32(m_slots.size() - 1);
    for (const Slot &slot : old) {
        if (slot.offset == Empty)
            continue;
        quint32 i = indexOf(slot.id);
        while (m_slots[i].offset != Empty)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}
