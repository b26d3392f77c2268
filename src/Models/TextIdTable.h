#ifndef TEXTIDTABLE_H
#define TEXTIDTABLE_H

#include <QString>

#include <vector>

// The texts of a language by text id: a hash map laid out flat, one slot
// per entry, so that a lookup touches a slot and the text and nothing else,
// and a caller that knows the ids to come can fetch both ahead of it. The
// ids come from the device: no choice of them makes a search walk far.
class TextIdTable
{
public:
    void clear();
    // Room for count entries; a count beyond what a table sensibly holds
    // ahead is left to growth.
    void reserve(int count);
    // Replaces the text already stored under id.
    void insert(quint32 id, const QString &text);

    // Null when there is no text for id.
    const QString *find(quint32 id) const;
    QString value(quint32 id, const QString &fallback) const;

    int size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // Hints, without effect on the content: the slot of id into the
    // processor's cache, and once it is there, the text it holds.
    void prefetchSlot(quint32 id) const;
    void prefetchText(quint32 id) const;

private:
    struct Slot
    {
        QString text;
        quint32 id = 0;
        bool used = false;
    };

    quint32 indexOf(quint32 id) const;
    quint32 next(quint32 index) const;
    // The slot of id, or the free one it goes into, and how far that lies
    // past id's own; false when the fixed spread would put it too far.
    bool slotFor(quint32 id, quint32 *index, int *distance) const;
    void rehash(int bits);
    // Moves the entries of from into the table; false, the rest left in
    // from, when the fixed spread crowds them.
    bool placeAll(std::vector<Slot> *from);
    // Random words from now on, until the table is cleared.
    void seed();

    std::vector<Slot> m_slots;
    // Random words that spread the ids once the fixed spread let them
    // crowd; empty until then.
    std::vector<quint32> m_seeds;
    int m_count = 0;
    int m_bits = 0;
    // The most slots an entry lies past its own: no search goes further.
    int m_farthest = 0;
};

#endif // TEXTIDTABLE_H
