#include "Simulator/LabelFill/TextCache.h"

#include <QMap>
#include <QtTest>

#include <string>

namespace {

using Entries = QVector<QPair<quint32, QByteArray>>;
using Ids = QVector<quint32>;

std::string_view view(const QByteArray &bytes)
{
    // The size goes along because a text may hold zero bytes: "a\0b" stays three bytes long, while
    // a view of the bare pointer would end after the a. The view borrows the bytes, so the array
    // must outlive it.
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

// Every entry found with its bytes, the absent ids not: the first failing id.
QString mismatch(const TextCache &cache, const QMap<quint32, QByteArray> &expected, const Ids &absent)
{
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const std::optional<std::string_view> text = cache.find(it.key());
        // Presence is tested before the bytes, since an empty text is a valid entry and must not
        // be taken for an absent one.
        if (!text || *text != view(it.value()) || !cache.prefetchText(it.key()))
            return QStringLiteral("id %1").arg(it.key());
    }
    for (const quint32 id : absent) {
        if (cache.find(id) || cache.prefetchText(id))
            return QStringLiteral("absent id %1").arg(id);
    }
    return QString();
}

// Texts of a few lengths, so that offsets into the bytes vary.
QByteArray textOf(quint32 id)
{
    // Id 10 gives "1010", as 10 % 4 is 2; ids divisible by 4 give an empty text, so growth()
    // covers empty entries too.
    return QByteArray::number(id).repeated(int(id % 4));
}

} // namespace

class tst_TextCache : public QObject
{
    Q_OBJECT

private slots:
    void insertFind_data();
    void insertFind();
    void growth_data();
    void growth();
    void byteBound();
    void entryBound();
    void idsChosenToCrowd();
};

void tst_TextCache::insertFind_data()
{
    QTest::addColumn<Entries>("inserts");
    QTest::addColumn<Ids>("absent");

    QTest::newRow("empty cache") << Entries() << Ids{0, 1, 0xffffffff};
    QTest::newRow("one text") << Entries{{7, "seven"}} << Ids{0, 8};
    QTest::newRow("empty text is an entry") << Entries{{1, ""}, {2, "two"}} << Ids{0, 3};
    QTest::newRow("first text kept") << Entries{{7, "first"}, {7, "second"}, {7, ""}} << Ids{8};
    QTest::newRow("id 0 and the largest id") << Entries{{0, "zero"}, {0xffffffff, "max"}} << Ids{1, 0xfffffffe};
    QTest::newRow("bytes of any value") << Entries{{1, QByteArray("a\0b", 3)},
                                                   {2, "\xff\xfe"},
                                                   {3, QByteArray(4, '\0')}}
                                        << Ids{4};
}

void tst_TextCache::insertFind()
{
    QFETCH(Entries, inserts);
    QFETCH(Ids, absent);

    TextCache cache;
    QMap<quint32, QByteArray> expected;
    for (const auto &entry : inserts) {
        // The prefetch runs before the id exists, and further down for ids that stay absent; it
        // must not make either look like an entry.
        cache.prefetchSlot(entry.first);
        QVERIFY(cache.insert(entry.first, view(entry.second)));
        if (!expected.contains(entry.first))
            expected.insert(entry.first, entry.second);
    }
    for (const quint32 id : absent)
        cache.prefetchSlot(id);
    QCOMPARE(mismatch(cache, expected, absent), QString());
}

void tst_TextCache::growth_data()
{
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("stride");
    QTest::addColumn<int>("count");

    QTest::newRow("sequential ids") << 0u << 1u << 100000;
    QTest::newRow("multiples of 65536") << 65536u << 65536u << 50000;
    // Adding 0xffffffff modulo 2^32 subtracts 1, so the ids run 0xffffffff, 0xfffffffe and so on.
    QTest::newRow("down from the largest id") << 0xffffffffu << 0xffffffffu << 10000;
    // 0xffffff00 + 256 wraps to 0: half of the 512 ids end at the largest one, the other half are
    // 0 to 255.
    QTest::newRow("across the largest id to 0") << 0xffffff00u << 1u << 512;
}

void tst_TextCache::growth()
{
    QFETCH(quint32, first);
    QFETCH(quint32, stride);
    QFETCH(int, count);

    TextCache cache;
    QMap<quint32, QByteArray> expected;
    for (int i = 0; i < count; ++i) {
        const quint32 id = first + quint32(i) * stride;
        expected.insert(id, textOf(id));
        QVERIFY(cache.insert(id, view(expected.value(id))));
    }
    // The two ids the sequence would reach next were not inserted; in the wrapping row they are
    // 256 and 257.
    const quint32 next = first + quint32(count) * stride;
    QCOMPARE(mismatch(cache, expected, Ids{next, next + stride}), QString());
}

// A text that would take the bytes past the bound is refused, a smaller
// one still fits, up to the last byte; what is kept stays found.
void tst_TextCache::byteBound()
{
    const size_t maxBytes = TextCache::MaxBytes;
    const size_t lengthSize = sizeof(quint32);
    TextCache cache;

    // A text is counted together with a quint32 for its length, so this one comes to MaxBytes + 1.
    const std::string tooLong(maxBytes - lengthSize + 1, 'x');
    QVERIFY(!cache.insert(1, tooLong));
    QVERIFY(!cache.find(1));

    const std::string large(maxBytes - lengthSize - 10, 'y');
    QVERIFY(cache.insert(2, large));
    // The large text leaves 10 bytes: 4 + 7 is one too many, 4 + 6 fills them exactly, and after
    // that even an empty text lacks room for its length.
    QVERIFY(!cache.insert(3, "1234567"));
    QVERIFY(cache.insert(4, "123456"));
    QVERIFY(!cache.insert(5, ""));

    QVERIFY(!cache.find(1));
    QVERIFY(cache.find(2) == std::string_view(large));
    QVERIFY(!cache.find(3));
    QVERIFY(cache.find(4) == std::string_view("123456"));
    QVERIFY(!cache.find(5));
}

// Once the entries are at the bound no further id is kept, not even with
// an empty text; the ones kept stay found.
void tst_TextCache::entryBound()
{
    const int maxEntries = TextCache::MaxEntries;
    TextCache cache;
    for (int id = 0; id < maxEntries; ++id)
        QVERIFY(cache.insert(quint32(id), ""));
    QVERIFY(!cache.insert(quint32(maxEntries), ""));
    QVERIFY(!cache.insert(0xffffffff, "x"));

    for (int id = 0; id < maxEntries; ++id) {
        // An optional without a value differs from any string_view, so this catches a lost id as
        // well as a text that is no longer empty.
        if (cache.find(quint32(id)) != std::string_view())
            QFAIL(qPrintable(QStringLiteral("id %1 lost").arg(id)));
    }
    QVERIFY(!cache.find(quint32(maxEntries)));
    QVERIFY(!cache.find(0xffffffff));
}

// Ids that a fixed Fibonacci spread puts into one run of slots: each insert
// walked the whole run, 100,000 of them took about 9 s. Seeded, they spread.
void tst_TextCache::idsChosenToCrowd()
{
    // The inverse of 2654435769 modulo 2^32: id * 2654435769 == i.
    const quint32 inverse = 340573321u;
    QCOMPARE(quint32(inverse * 2654435769u), 1u);
    const int count = 100000;
    TextCache cache;
    QElapsedTimer clock;
    clock.start();
    for (quint32 i = 0; i < quint32(count); ++i)
        QVERIFY(cache.insert(i * inverse, "x"));
    for (quint32 i = 0; i < quint32(count); ++i)
        QVERIFY(cache.find(i * inverse) == std::string_view("x"));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
}

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included here, after
// the class.
QTEST_GUILESS_MAIN(tst_TextCache)
#include "tst_TextCache.moc"
