#ifndef TEXTIDTABLE_H
#define TEXTIDTABLE_H

#include <QString>

#include <vector>

// The texts of a language by text id: a hash map laid out flat, one slot
// per entry, so that a lookup touches a slot and the text and nothing else,
// and a caller that knows the ids to come can fetch both ahead of it.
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
    void rehash(int bits);

    std::vector<Slot> m_slots;
    int m_count = 0;
    int m_bits = 0;
};

#endif // TEXTIDTABLE_H
