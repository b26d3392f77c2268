#include "Models/TextIdTable.h"

#include <algorithm>
#include <iterator>

namespace {

// The largest prime below each power of two from 2^4 on: ids taken modulo a
// prime keep the order of consecutive ids, which a language binary lists
// them in, while ids of a common stride still spread over the table.
const quint32 Primes[] = {13, 31, 61, 127, 251, 509, 1021, 2039, 4093, 8191, 16381, 32749, 65521,
                          131071, 262139, 524287, 1048573, 2097143, 4194301, 8388593, 16777213,
                          33554393, 67108859, 134217689, 268435399, 536870909, 1073741789};
const int FirstBits = 4;
// Reserving ahead stops here (16 MiB of slots); a longer index grows the table.
const int MaxReservedBits = 20;

int bitsFor(qint64 count)
{
    int bits = FirstBits;
    // At most half full, so that a search soon meets an empty slot.
    const int lastBits = FirstBits + int(std::size(Primes)) - 1;
    while (bits < lastBits && Primes[bits - FirstBits] < 2 * count)
        ++bits;
    return bits;
}

} // namespace

quint32 TextIdTable::indexOf(quint32 id) const
{
    return id % quint32(m_slots.size());
}

quint32 TextIdTable::next(quint32 index) const
{
    return index + 1 == m_slots.size() ? 0 : index + 1;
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
    std::vector<Slot> old(Primes[bits - FirstBits]);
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
