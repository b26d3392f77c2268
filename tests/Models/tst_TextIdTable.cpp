#include "Models/TextIdTable.h"

#include <QElapsedTimer>
#include <QMap>
#include <QtTest>

#include <climits>
#include <cstdlib>
#include <new>

namespace {

// While set, a single allocation beyond this is refused: a table that
// reserved what it was asked for would otherwise take gigabytes.
size_t allocationLimit = 0;
const size_t ReserveLimit = size_t(256) << 20;

} // namespace

// A limit of 0 means no limit. It applies to one request at a time, not to the sum, and a refusal
// looks to the caller like exhausted memory.
void *operator new(size_t size)
{
    if (allocationLimit && size > allocationLimit)
        throw std::bad_alloc();
    // malloc(0) may return null, which would be taken for a failure, so an empty request asks for
    // one byte.
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, size_t) noexcept
{
    std::free(memory);
}

namespace {

using Entries = QVector<QPair<quint32, QString>>;
using Ids = QVector<quint32>;

const QString Fallback = QStringLiteral("fallback");

// Hints on every id before looking: they must not change what is found.
void prefetchAll(const TextIdTable &table, const Ids &ids)
{
    for (const quint32 id : ids) {
        table.prefetchSlot(id);
        table.prefetchText(id);
    }
}

// Every entry found with its text, the absent ids not: the first failing id.
QString mismatch(const TextIdTable &table, const QMap<quint32, QString> &expected, const Ids &absent)
{
    if (table.size() != expected.size() || table.isEmpty() != expected.isEmpty())
        return QStringLiteral("size %1, expected %2").arg(table.size()).arg(expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // The pointer tells an absent id from an entry with an empty or null text. Comparing texts
        // alone would not, as QString treats empty and null as equal.
        const QString *text = table.find(it.key());
        if (!text || *text != it.value() || table.value(it.key(), Fallback) != it.value())
            return QStringLiteral("id %1").arg(it.key());
    }
    for (const quint32 id : absent) {
        if (table.find(id) || table.value(id, Fallback) != Fallback)
            return QStringLiteral("absent id %1").arg(id);
    }
    return QString();
}

// count ids from first on, stride apart (in 32 bits), each with its number.
QMap<quint32, QString> sequence(quint32 first, quint32 stride, int count)
{
    QMap<quint32, QString> entries;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps, so a stride of 0xffffffff counts down by one. The map sorts
        // by id, and insertAll() therefore inserts in ascending order whatever the stride.
        const quint32 id = first + quint32(i) * stride;
        entries.insert(id, QString::number(id));
    }
    return entries;
}

void insertAll(TextIdTable *table, const QMap<quint32, QString> &entries)
{
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        table->insert(it.key(), it.value());
}

// The table's size for count entries: the least power of two of at least
// twice as many slots.
int bitsFor(int count)
{
    int bits = 4;
    while ((1 << bits) < 2 * count)
        ++bits;
    return bits;
}

// Groups of 256 ids (an id shifted right by 8) that the fixed spread of a
// table of 2^bits slots puts on each of its first pages, perPage of them
// for each, found by trying every group.
QVector<QVector<quint32>> groupsOnPages(int bits, int pages, int perPage)
{
    QVector<QVector<quint32>> groups(pages);
    for (quint32 group = 0; group < (1u << 24); ++group) {
        const quint32 page = (group * 2654435769u) >> (32 - (bits - 8));
        if (page < quint32(pages) && groups[page].size() < perPage)
            groups[page].append(group);
    }
    return groups;
}

// All 256 ids of each group.
Ids idsOf(const QVector<quint32> &groups)
{
    Ids ids;
    for (const quint32 group : groups) {
        for (quint32 low = 0; low < 256; ++low)
            ids.append((group << 8) | low);
    }
    return ids;
}

} // namespace

class tst_TextIdTable : public QObject
{
    Q_OBJECT

private slots:
    void insertFind_data();
    void insertFind();
    void growth_data();
    void growth();
    void reserve_data();
    void reserve();
    void clear();
    void crowdedIds_data();
    void crowdedIds();
};

void tst_TextIdTable::insertFind_data()
{
    QTest::addColumn<Entries>("inserts");
    QTest::addColumn<Ids>("absent");

    QTest::newRow("empty table") << Entries() << Ids{0, 1, 0xffffffff};
    QTest::newRow("one entry") << Entries{{7, "seven"}} << Ids{0, 8, 7 + 13};
    QTest::newRow("replaced text, one entry") << Entries{{7, "a"}, {7, "b"}} << Ids{8};
    QTest::newRow("id 0 and the largest id") << Entries{{0, "zero"}, {0xffffffff, "max"}} << Ids{1, 0xfffffffe};
    QTest::newRow("empty and null texts are entries") << Entries{{1, ""}, {2, QString()}} << Ids{3};
    // The first table has 16 slots: these ids share one, and the entry
    // replaced is one that was moved along.
    QTest::newRow("ids of one slot") << Entries{{5, "a"}, {21, "b"}, {37, "c"}, {21, "B"}} << Ids{53, 6, 7};
    QTest::newRow("ids of the last slot wrap to the first")
        << Entries{{15, "a"}, {31, "b"}, {47, "c"}} << Ids{63, 0, 1, 2};
    Entries replacedAfterGrowth;
    for (quint32 id = 0; id < 40; ++id)
        replacedAfterGrowth.append({id, QString::number(id)});
    for (quint32 id = 0; id < 40; id += 3)
        replacedAfterGrowth.append({id, QStringLiteral("new %1").arg(id)});
    QTest::newRow("replaced after growth") << replacedAfterGrowth << Ids{40, 41, 0xffffffff};
}

void tst_TextIdTable::insertFind()
{
    QFETCH(Entries, inserts);
    QFETCH(Ids, absent);

    TextIdTable table;
    QMap<quint32, QString> expected;
    Ids ids = absent;
    for (const auto &entry : inserts) {
        table.insert(entry.first, entry.second);
        expected.insert(entry.first, entry.second);
        ids.append(entry.first);
    }
    prefetchAll(table, ids);
    QCOMPARE(mismatch(table, expected, absent), QString());
}

void tst_TextIdTable::growth_data()
{
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("stride");
    QTest::addColumn<int>("count");

    QTest::newRow("sequential ids") << 0u << 1u << 100000;
    QTest::newRow("multiples of 1024") << 0u << 1024u << 100000;
    QTest::newRow("multiples of 65536") << 65536u << 65536u << 50000;
    QTest::newRow("down from the largest id") << 0xffffffffu << 0xffffffffu << 1000;
    // The ids reach 0xffffffff at step 255 and go on with 0 at step 256.
    QTest::newRow("across the largest id to 0") << 0xffffff00u << 1u << 512;
    // An odd stride that no power of two divides.
    QTest::newRow("multiples of 8191") << 8190u << 8191u << 4000;
}

void tst_TextIdTable::growth()
{
    QFETCH(quint32, first);
    QFETCH(quint32, stride);
    QFETCH(int, count);

    const QMap<quint32, QString> entries = sequence(first, stride, count);
    // Shows that the ids are distinct: if they wrapped onto each other, the map would hold fewer
    // than count.
    QCOMPARE(entries.size(), count);
    TextIdTable table;
    insertAll(&table, entries);
    const quint32 next = first + quint32(count) * stride;
    QCOMPARE(mismatch(table, entries, Ids{next, next + stride}), QString());
}

void tst_TextIdTable::reserve_data()
{
    QTest::addColumn<int>("count");

    QTest::newRow("negative") << -1;
    QTest::newRow("zero") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("fewer than inserted") << 100;
    QTest::newRow("a large language") << (1 << 20);
    QTest::newRow("INT_MAX") << INT_MAX;
}

// Reserving keeps what is there, caps the room it takes ahead and leaves
// the rest to growth.
void tst_TextIdTable::reserve()
{
    QFETCH(int, count);

    TextIdTable table;
    QMap<quint32, QString> entries = sequence(3, 1024, 100);
    insertAll(&table, entries);

    // The outcome is just noted here, because the limit has to be lifted before QVERIFY2 may leave
    // the test.
    bool refused = false;
    allocationLimit = ReserveLimit;
    try {
        table.reserve(count);
    } catch (const std::bad_alloc &) {
        refused = true;
    }
    allocationLimit = 0;
    QVERIFY2(!refused, "reserve() asked for more than 256 MiB at once");

    const QMap<quint32, QString> more = sequence(65536, 65536, 1000);
    // These ids are multiples of 65536, while the first 100 leave 3 on division by 1024, so the
    // two sets do not overlap and 1100 entries are expected.
    insertAll(&table, more);
    entries.insert(more);
    QCOMPARE(mismatch(table, entries, Ids{0, 65536 * 1001u}), QString());
}

void tst_TextIdTable::clear()
{
    TextIdTable table;
    table.clear();
    QCOMPARE(mismatch(table, {}, Ids{0}), QString());

    const QMap<quint32, QString> before = sequence(0, 7, 100);
    insertAll(&table, before);
    table.reserve(1000);
    table.clear();
    prefetchAll(table, before.keys().toVector());
    QCOMPARE(mismatch(table, {}, before.keys().toVector()), QString());

    // Usable again, without the old entries.
    QMap<quint32, QString> after = sequence(1, 7, 100);
    after.insert(0, QStringLiteral("zero again"));
    insertAll(&table, after);
    // 7, 14 and 693 were in the table before clear() and are not in the new set, which runs 1, 8,
    // 15 and so on.
    QCOMPARE(mismatch(table, after, Ids{7, 14, 693}), QString());
}

// Ids chosen against the table's fixed spread. Each case is a few
// milliseconds' work for a table that no ids crowd; crowded into one run of
// slots, its insertions or its searches take seconds.
void tst_TextIdTable::crowdedIds_data()
{
    QTest::addColumn<Ids>("present");
    QTest::addColumn<Ids>("absent");

    const int onePage = 50000;
    const int bits = bitsFor(onePage);
    QTest::newRow("every group on one page")
        << idsOf(groupsOnPages(bits, 1, (onePage + 255) / 256).first()).mid(0, onePage) << Ids{0xffffffff};

    // Full pages side by side, each a group of its own: no insertion walks,
    // but a search for an id of another group of the first page would walk
    // them all.
    const int pages = 100000 / 256;
    const QVector<QVector<quint32>> run = groupsOnPages(bitsFor(pages * 256), pages, 20001);
    QVector<quint32> sideBySide;
    for (const QVector<quint32> &groups : run)
        sideBySide.append(groups.first());
    Ids searched;
    for (const quint32 group : run.first().mid(1))
        searched.append(group << 8);
    QTest::newRow("a run of full pages, searched for absent ids") << idsOf(sideBySide) << searched;

    Ids oneSlot;
    for (quint32 id = 0; id < 100; ++id)
        oneSlot.append(id << 8);
    QTest::newRow("one slot of a small table") << oneSlot << Ids{1, 0xffffff00};
}

void tst_TextIdTable::crowdedIds()
{
    QFETCH(Ids, present);
    QFETCH(Ids, absent);

    QMap<quint32, QString> entries;
    for (const quint32 id : present)
        entries.insert(id, QString::number(id));
    QCOMPARE(entries.size(), present.size());

    QElapsedTimer elapsed;
    elapsed.start();
    TextIdTable table;
    table.reserve(present.size());
    for (const quint32 id : present)
        table.insert(id, entries.value(id));
    // Texts replaced once the ids crowded.
    for (int i = 0; i < present.size(); i += 7) {
        entries.insert(present.at(i), QStringLiteral("again"));
        table.insert(present.at(i), QStringLiteral("again"));
    }
    QCOMPARE(mismatch(table, entries, absent), QString());
    QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed.elapsed())));
}

QTEST_GUILESS_MAIN(tst_TextIdTable)
#include "tst_TextIdTable.moc"
