#include "Models/TextIdTable.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

const int FirstBits = 4;
const int LastBits = 30;
// Reserving ahead stops here (16 MiB of slots); a longer index grows the table.
const int MaxReservedBits = 20;
// Ids that differ only in these bits share a run of slots, a memory page.
const int NeighbourBits = 8;
const quint32 Neighbours = (1u << NeighbourBits) - 1;
// The ids of a page take its slots, a few of another page's may stray
// into them; a walk past more than this means pages crowd.
const int MaxPlainDistance = 32;
// One random word for each value of each byte of an id.
const int IdBytes = 4;
const int ByteValues = 256;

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
// run of consecutive ids never grows into one long cluster. A small table
// takes the id's low bits.
//
// Both spreads are fixed, and the binary comes from the device: ids chosen
// against them crowd into one run of slots that every insertion and search
// walks. Once an insertion walks too far, the table spreads each id by
// random words instead (tabulation hashing), which no choice of ids can aim
// at; and no search walks further than an entry lies from its own slot.
quint32 TextIdTable::indexOf(quint32 id) const
{
    if (!m_seeds.empty()) {
        const quint32 spread = m_seeds[id & 0xff] ^ m_seeds[ByteValues + ((id >> 8) & 0xff)]
            ^ m_seeds[2 * ByteValues + ((id >> 16) & 0xff)] ^ m_seeds[3 * ByteValues + (id >> 24)];
        return spread >> (32 - m_bits);
    }
    if (m_bits <= NeighbourBits)
        return id & quint32(m_slots.size() - 1);
    const quint32 group = ((id >> NeighbourBits) * 2654435769u) >> (32 - (m_bits - NeighbourBits));
    return (group << NeighbourBits) | (id & Neighbours);
}

quint32 TextIdTable::next(quint32 index) const
{
    return (index + 1) & quint32(m_slots.size() - 1);
}

bool TextIdTable::slotFor(quint32 id, quint32 *index, int *distance) const
{
    quint32 i = indexOf(id);
    int walked = 0;
    while (m_slots[i].used && m_slots[i].id != id) {
        if (++walked > MaxPlainDistance && m_seeds.empty())
            return false;
        i = next(i);
    }
    *index = i;
    *distance = walked;
    return true;
}

void TextIdTable::clear()
{
    std::vector<Slot>().swap(m_slots);
    m_seeds.clear();
    m_count = 0;
    m_bits = 0;
    m_farthest = 0;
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
    quint32 i;
    int distance;
    if (!slotFor(id, &i, &distance)) {
        seed();
        rehash(m_bits);
        slotFor(id, &i, &distance);
    }
    Slot &slot = m_slots[i];
    if (!slot.used) {
        slot.id = id;
        slot.used = true;
        ++m_count;
        m_farthest = std::max(m_farthest, distance);
    }
    slot.text = text;
}

const QString *TextIdTable::find(quint32 id) const
{
    if (m_slots.empty())
        return nullptr;
    quint32 i = indexOf(id);
    for (int distance = 0; distance <= m_farthest && m_slots[i].used; ++distance, i = next(i)) {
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
    m_farthest = 0;
    if (placeAll(&old))
        return;
    // Crowded: every entry again, those placed and the rest, spread anew.
    std::vector<Slot> placed(size_t(1) << bits);
    placed.swap(m_slots);
    m_farthest = 0;
    seed();
    placeAll(&placed);
    placeAll(&old);
}

bool TextIdTable::placeAll(std::vector<Slot> *from)
{
    for (Slot &slot : *from) {
        if (!slot.used)
            continue;
        quint32 i;
        int distance;
        if (!slotFor(slot.id, &i, &distance))
            return false;
        m_slots[i] = std::move(slot);
        slot.used = false;
        m_farthest = std::max(m_farthest, distance);
    }
    return true;
}

void TextIdTable::seed()
{
    m_seeds.resize(IdBytes * ByteValues);
    QRandomGenerator::global()->fillRange(m_seeds.data(), qsizetype(m_seeds.size()));
}
