#include "Models/TextIdTable.h"

#include <algorithm>

namespace {

const int FirstBits = 4;
const int LastBits = 30;
// Reserving ahead stops here (16 MiB of slots); a longer index grows the table.
const int MaxReservedBits = 20;
// Ids that differ only in these bits share a run of slots, a memory page.
const int NeighbourBits = 8;
const quint32 Neighbours = (1u << NeighbourBits) - 1;

int bitsFor(qint64 count)
{
    int bits = FirstBits;
    // At most half full, so that a search soon meets an empty slot.
    while (bits < LastBits && (qint64(1) << bits) < 2 * count)
        ++bits;
    return bits;
}

} // namespace

// A language binary lists its ids mostly in order: 256 consecutive ids
// share a page of slots, as they would with the id as index, and the
// groups of 256 are spread over the table by Fibonacci hashing, so that a
// run of consecutive ids never grows into one long cluster that a search
// for an absent id would have to walk. A small table takes the id's low bits.
quint32 TextIdTable::indexOf(quint32 id) const
{
    if (m_bits <= NeighbourBits)
        return id & quint32(m_slots.size() - 1);
    const quint32 group = quint32((id >> NeighbourBits) * 2654435769u) >> (32 - (m_bits - NeighbourBits));
    return (group << NeighbourBits) | (id & Neighbours);
}

quint32 TextIdTable::next(quint32 index) const
{
    return (index + 1) & quint32(m_slots.size() - 1);
}

void TextIdTable::clear()
{
    std::vector<Slot>().swap(m_slots);
    m_count = 0;
    m_bits = 0;
}

void TextIdTable::reserve(int count)
{
    const int bits = std::min(bitsFor(count), MaxReservedBits);
    if (bits > m_bits)
        rehash(bits);
}

void TextIdTable::insert(quint32 id, const QString &text)
{
    if (2 * (qint64(m_count) + 1) > qint64(m_slots.size()))
        rehash(bitsFor(qint64(m_count) + 1));
    quint32 i = indexOf(id);
    while (m_slots[i].used && m_slots[i].id != id)
        i = next(i);
    Slot &slot = m_slots[i];
    if (!slot.used) {
        slot.id = id;
        slot.used = true;
        ++m_count;
    }
    slot.text = text;
}

const QString *TextIdTable::find(quint32 id) const
{
    if (m_slots.empty())
        return nullptr;
    for (quint32 i = indexOf(id); m_slots[i].used; i = next(i)) {
        if (m_slots[i].id == id)
            return &m_slots[i].text;
    }
    return nullptr;
}

QString TextIdTable::value(quint32 id, const QString &fallback) const
{
    const QString *text = find(id);
    return text ? *text : fallback;
}

void TextIdTable::prefetchSlot(quint32 id) const
{
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[indexOf(id)]);
}

void TextIdTable::prefetchText(quint32 id) const
{
    // The header, which a copy counts a reference in, and both ends of a
    // text of a few lines.
    if (const QString *text = find(id)) {
        __builtin_prefetch(const_cast<QString *>(text)->data_ptr());
        __builtin_prefetch(text->constData() + text->size());
    }
}

void TextIdTable::rehash(int bits)
{
    std::vector<Slot> old(size_t(1) << bits);
    old.swap(m_slots);
    m_bits = bits;
    for (Slot &slot : old) {
        if (!slot.used)
            continue;
        quint32 i = indexOf(slot.id);
        while (m_slots[i].used)
            i = next(i);
        m_slots[i] = std::move(slot);
    }
}
