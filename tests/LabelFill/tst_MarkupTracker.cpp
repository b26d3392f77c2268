/*
 * Checks where MarkupTracker places the keys that KeyMatcher finds: in markup, in character data,
 * or in a double-quoted or single-quoted attribute value. A row of places_data() holds input lines
 * and the expected "key place" strings; the free function places() builds the same strings by
 * running matcher and tracker over the lines. One tracker serves all lines of a row, so rows with
 * several lines also test the state it carries from one line to the next.
 */
#include "Simulator/LabelFill/KeyMatcher.h"
#include "Simulator/LabelFill/MarkupTracker.h"

#include <QtTest>

namespace {

QString placeName(MarkupTracker::Place place)
{
    switch (place) {
    case MarkupTracker::Place::Markup:
        return QStringLiteral("markup");
    case MarkupTracker::Place::CharacterData:
        return QStringLiteral("text");
    case MarkupTracker::Place::DoubleQuotedValue:
        return QStringLiteral("\"value\"");
    case MarkupTracker::Place::SingleQuotedValue:
        return QStringLiteral("'value'");
    }
    // Reached only by a value outside the enumeration. Without a default label the compiler can
    // warn when a new place lacks its case.
    return QString();
}

// "key place" for every key of the lines, in their order.
QStringList places(const QByteArrayList &lines)
{
    KeyMatcher matcher;
    // Lives outside the loop: a tag, value or comment left open by one line must still be open on
    // the next.
    MarkupTracker tracker;
    QStringList found;
    for (const QByteArray &line : lines) {
        const std::string_view bytes(line.constData(), size_t(line.size()));
        // The tracker is given the same bytes as the matcher, since the positions in a key refer
        // to them. Keys are then asked for in the order in which they were matched.
        tracker.start(bytes);
        for (const KeyMatcher::Key &key : matcher.match(bytes))
            found << QString::fromUtf8(line.mid(key.position, key.length)) + ' ' + placeName(tracker.placeOf(key));
        // Called for lines without keys too: "<item\n" has none, yet the following line starts
        // inside its tag.
        tracker.finish();
    }
    return found;
}

} // namespace

class tst_MarkupTracker : public QObject
{
    Q_OBJECT

private slots:
    void places_data();
    void places();
};

void tst_MarkupTracker::places_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QStringList>("places");

    QTest::newRow("lines without markup") << QByteArrayList{"H:1\n", "plain H:2 \"HFB:3:B:B\"\n"}
                                          << QStringList{"H:1 text", "H:2 text", "HFB:3:B:B text"};
    // Lines of one tag with double-quoted values take a quick way; the rest
    // of these rows take it only where they fit it.
    QTest::newRow("one tag") << QByteArrayList{"H:1 <item H:2=\"H:3\" a=\"x\" b=\"H:4\">H:5\n"}
                             << QStringList{"H:1 text", "H:2 markup", "H:3 \"value\"", "H:4 \"value\"", "H:5 text"};
    QTest::newRow("one end tag") << QByteArrayList{"H:1</H:2>H:3"} << QStringList{"H:1 text", "H:2 markup", "H:3 text"};
    // The first value fills bytes 9 to 78, so H:1 starts at byte 84.
    QTest::newRow("one tag past 64 bytes")
        << QByteArrayList{"<item a=\"" + QByteArray(70, 'x') + "\" b=\"H:1\" H:2=\"\">H:3\n"}
        << QStringList{"H:1 \"value\"", "H:2 markup", "H:3 text"};
    QTest::newRow("lines shorter than sixteen bytes") << QByteArrayList{"H:1\n", "<a b=\"H:2\">\n", "<H:3/>"}
                                                      << QStringList{"H:1 text", "H:2 \"value\"", "H:3 markup"};
    // Quotes in character data open no value; otherwise H:1 and H:3 would be misplaced.
    QTest::newRow("quotes in text beside a tag")
        << QByteArrayList{"\"H:1\" <a b=\"H:2\">\"H:3\"\n"} << QStringList{"H:1 text", "H:2 \"value\"", "H:3 text"};
    // The ">" in the first value does not end the tag, so H:2 is still markup; the "<" in the last
    // opens none, so H:3 is text.
    QTest::newRow("angle brackets in values") << QByteArrayList{"<a b=\"x>y\" c=\"H:1\" H:2=\"<\">H:3\n"}
                                              << QStringList{"H:1 \"value\"", "H:2 markup", "H:3 text"};
    QTest::newRow("attribute values") << QByteArrayList{"<item name=\"H:1\" help='H:2' x='\"HFB:3:B:B\"'/>H:4\n"}
                                      << QStringList{"H:1 \"value\"", "H:2 'value'", "HFB:3:B:B 'value'", "H:4 text"};
    QTest::newRow("quotes of the other kind in values")
        << QByteArrayList{"<a b='\"' c=\"H:1'\" d='H:2'>\n"} << QStringList{"H:1 \"value\"", "H:2 'value'"};
    // H:2 stands in a value opened a line earlier, and the end tag closes only at the ">" that
    // starts the last line.
    QTest::newRow("tag and value over lines")
        << QByteArrayList{"<item\n", " name='H:1'\n", " help=\"x\n", "H:2\">H:3\n", "</item\n", ">H:4\n"}
        << QStringList{"H:1 'value'", "H:2 \"value\"", "H:3 text", "H:4 text"};
    QTest::newRow("names") << QByteArrayList{"<H:1 H:2=\"H:3\" x:H:4='y'></H:1>\n"}
                           << QStringList{"H:1 markup", "H:2 markup", "H:3 \"value\"", "H:4 markup", "H:1 markup"};
    QTest::newRow("comment") << QByteArrayList{"<!-- H:1 \"HFB:2:B:B\" -->H:3\n"}
                             << QStringList{"H:1 markup", "HFB:2:B:B markup", "H:3 text"};
    // "-" and "->" parted by a line feed do not end the comment, so even the tag after them stays
    // markup until the real "-->".
    QTest::newRow("comment over lines") << QByteArrayList{"<!--\n", "H:1 -\n", "-> H:2 <a b=\"H:3\">\n", "-->H:4\n"}
                                        << QStringList{"H:1 markup", "H:2 markup", "H:3 markup", "H:4 text"};
    QTest::newRow("processing instruction over lines")
        << QByteArrayList{"<?xml version=\"H:1\"?>\n", "<?pi H:2 ?\n", ">'H:3' ?>H:4\n"}
        << QStringList{"H:1 markup", "H:2 markup", "H:3 markup", "H:4 text"};
    // "]]" and "]>" on separate lines do not end the section. In "]]]>" the last two brackets do,
    // the first being content.
    QTest::newRow("CDATA section over lines") << QByteArrayList{"<a><![CDATA[H:1]]\n", "]> H:2 ]]]>H:3</a>\n"}
                                              << QStringList{"H:1 markup", "H:2 markup", "H:3 text"};
    // Brackets and angle brackets inside the entity value, the comment and the processing
    // instruction must not end the subset, nor may the lone apostrophe in the comment open a
    // literal. Only the "]" on its own line and the ">" after it close the declaration. H:5 is
    // quoted but belongs to a declaration, so it is markup and not a value.
    QTest::newRow("document type with an internal subset")
        << QByteArrayList{"<!DOCTYPE r [\n",
                          "<!ENTITY H:1 \"H:2 ] >\">\n",
                          "<!-- ] > ' H:3 -->\n",
                          "<?pi ] H:4 ?>\n",
                          "<!ATTLIST r a CDATA 'H:5'>\n",
                          "]\n",
                          "> <r a=\"H:6\">\n",
                          "H:7</r>\n"}
        << QStringList{"H:1 markup", "H:2 markup",    "H:3 markup", "H:4 markup",
                       "H:5 markup", "H:6 \"value\"", "H:7 text"};
    QTest::newRow("document type without a subset")
        << QByteArrayList{"<!DOCTYPE r SYSTEM \"H:1>\">H:2\n"} << QStringList{"H:1 markup", "H:2 text"};
    // A key inside a reference, such as H:1 in "&H:1;", is part of the markup. After the ";" the
    // surrounding place applies again: H:2 is in the value, H:5 in the text.
    QTest::newRow("references") << QByteArrayList{"<a b=\"&H:1;H:2&amp;H:3\">&H:4;&#72;H:5&#x48;H:6</a>\n"}
                                << QStringList{"H:1 markup", "H:2 \"value\"", "H:3 \"value\"",
                                               "H:4 markup", "H:5 text",      "H:6 text"};
    // Here the reference lies wholly inside the key, so the key keeps the place around it.
    QTest::newRow("quoted key holding a reference") << QByteArrayList{"<a b=\"HFB:1:&amp;:x\">\"HFB:2:&lt;:y\"</a>\n"}
                                                    << QStringList{"HFB:1:&amp;:x \"value\"", "HFB:2:&lt;:y text"};
    // Where a key starts is not enough to place it: the first one starts and ends in text but
    // covers "</a><b>", so it counts as markup.
    QTest::newRow("quoted key across markup")
        << QByteArrayList{"<a>\"HFB:1:B</a><b>\"</b><a>\"HFB:2:B<c d=\"x\"/></a>\n"}
        << QStringList{"HFB:1:B</a><b> markup", "HFB:2:B<c d= markup"};
    // The shortest forms, with an empty comment and an empty CDATA section: each must end at its
    // own last byte for the key right behind it to be text.
    QTest::newRow("text right after markup") << QByteArrayList{"<!---->H:1<![CDATA[]]>H:2<?p?>H:3<a/>H:4</a>H:5\n"}
                                             << QStringList{"H:1 text", "H:2 text", "H:3 text", "H:4 text", "H:5 text"};
    // Not well-formed: a stray "&" costs only its word.
    QTest::newRow("stray ampersand") << QByteArrayList{"<a b=\"AT&T H:1\">AT&T H:2 &\n", "H:3</a>\n"}
                                     << QStringList{"H:1 \"value\"", "H:2 text", "H:3 text"};
}

void tst_MarkupTracker::places()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QStringList, places);
    // QFETCH declares a local named places, which hides the function; the "::" reaches the one
    // that runs the tracker.
    QCOMPARE(::places(lines), places);
}

QTEST_GUILESS_MAIN(tst_MarkupTracker)
#include "tst_MarkupTracker.moc"
