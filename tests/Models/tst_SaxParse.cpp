/*
 * Builds XML documents from entity declarations and references, runs each through four readers,
 * and checks both the text they pick up and the refusals. The data function crosses nine documents
 * with the readers; read() drives the chosen one and hands back the text from that reader's own
 * element, so one expected value serves them all. A row with an empty refusal must parse without a
 * logged error. A row with a refusal must fail, leave the text empty and log its reason once.
 */
#include "Models/FbNamingSaxHandler.h"
#include "Models/LangClientSaxHandler.h"
#include "Models/LangListSaxHandler.h"
#include "Models/MenuSaxHandler.h"
#include "Models/SaxParse.h"

#include "TestLogRecorder.h"

#include <QtTest>

namespace {

// The values index readerNames, and entities_data() loops from Menu to FbNames, so a new reader
// needs a name at the same position and a place between these two.
enum Reader { Menu, LanguageList, ClientTranslation, FbNames };

const char *const readerNames[] = {"menu", "language list", "client translation", "fbnames"};

// One element of each reader's, text in each place one reads: items of
// both kinds, a name and a value.
QByteArray document(const QByteArray &declarations, const QByteArray &text, const QByteArray &lastText = QByteArray())
{
    // text lands in four places, the name, IEC and tr attributes and the name element; lastText
    // lands in one, so a total can be exceeded by a single reference.
    return "<!DOCTYPE r [" + declarations + "]><r><item id=\"x\" name=\"" + text + "\" IEC=\"" + text
        + "\"/><Item id=\"x\" tr=\"" + text + "\"/><name>" + text + "</name><value>" + lastText + "</value></r>";
}

QByteArray entity(const QByteArray &name, const QByteArray &value)
{
    // A name such as "% p" makes this a parameter entity. The value goes in unescaped, so a double
    // quote in it would end it early.
    return "<!ENTITY " + name + " \"" + value + "\">";
}

// Parses as that reader is driven; the text it read from its element.
bool read(Reader reader, const QByteArray &xml, QString *text)
{
    switch (reader) {
    case Menu: {
        MenuNode root;
        QSet<MenuNode *> nodes;
        const bool parsed = MenuSaxHandler::parse(xml, &root, &nodes);
        *text = root.name;
        return parsed;
    }
    case LanguageList: {
        QStringList names;
        QStringList values;
        LangListSaxHandler handler(&names, &values);
        // After a refusal the lists are still empty; value(0) then gives an empty string where
        // indexing would be out of range.
        const bool parsed = SaxParse::parseBounded(xml, &handler);
        *text = names.value(0);
        return parsed;
    }
    case ClientTranslation: {
        QHash<QString, QString> table;
        LangClientSaxHandler handler(&table);
        const bool parsed = SaxParse::parseBounded(xml, &handler);
        *text = table.value(QStringLiteral("x"));
        return parsed;
    }
    case FbNames: {
        QMap<QString, QMap<QString, QString>> table;
        FbNamingSaxHandler handler(&table);
        const bool parsed = SaxParse::parseBounded(xml, &handler);
        *text = table.value(QStringLiteral("IEC")).value(QStringLiteral("x"));
        return parsed;
    }
    }
    return false;
}

} // namespace

class tst_SaxParse : public QObject
{
    Q_OBJECT

private slots:
    void entities_data();
    void entities();
};

// The reader expands each reference where it stands: a short document whose
// entity is referenced many times would become gigabytes.
void tst_SaxParse::entities_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");

    const QString beyond = QStringLiteral("entities expand to more than 1048576 characters");
    // Four places of 256 references to 1024 characters: the bound exactly.
    const QByteArray kilo(1024, 'k');
    const QByteArray atTheBound = document(entity("e", kilo), QByteArray("&e;").repeated(256));
    const QByteArray oneBeyond = document(entity("e", kilo), QByteArray("&e;").repeated(256), "&e;");
    // 4 places x 70 references x 4000 characters = 1120000, so the sum counts and not the length
    // of a single entity.
    const QByteArray fewThousand = document(entity("e", QByteArray(4000, 't')), QByteArray("&e;").repeated(70));
    // Expanded in the declarations already, where the parameter entity is referenced.
    const QByteArray parameter
        = document(entity("% p", kilo) + entity("big", QByteArray("%p;").repeated(1025)) + entity("e", "small"), "&e;");
    const QByteArray plain = document(entity("a", "A") + entity("b", "Bee"), "&a;-&b;&amp;&#65;", "&a;");
    for (int reader = Menu; reader <= FbNames; ++reader) {
        const char *name = readerNames[reader];
        QTest::addRow("%s: plain entities", name) << reader << plain << QStringLiteral("A-Bee&A") << QString();
        QTest::addRow("%s: entities up to the bound", name)
            << reader << atTheBound << QString::fromLatin1(kilo.repeated(256)) << QString();
        QTest::addRow("%s: one reference beyond the bound", name) << reader << oneBeyond << QString() << beyond;
        QTest::addRow("%s: few thousand characters many times", name) << reader << fewThousand << QString() << beyond;
        // big comes to 1025 x 1024 = 1049600 characters, yet the elements refer only to e, so the
        // declarations alone must bring the refusal.
        QTest::addRow("%s: parameter entity beyond the bound", name) << reader << parameter << QString() << beyond;
        QTest::addRow("%s: element in an entity", name)
            << reader << document(entity("e", "<item name='deeper'/>"), "&e;") << QString()
            << QStringLiteral("entity \"e\" holds markup");
        // XML resolves a character reference while reading the declaration, so e already holds
        // <a/> when it is referenced.
        QTest::addRow("%s: character reference to markup", name)
            << reader << document(entity("e", "&#60;a/>"), "&e;") << QString()
            << QStringLiteral("entity \"e\" holds markup");
        QTest::addRow("%s: reference in an entity", name)
            << reader << document(entity("b", "B") + entity("e", "&b;&b;"), "&e;") << QString()
            << QStringLiteral("entity \"e\" holds markup");
        // &#37; is a percent sign, so the value of p becomes %q; and the closing %p; would expand
        // q in turn.
        QTest::addRow("%s: parameter reference in a parameter entity", name)
            << reader << document(entity("% q", "    ") + entity("% p", "&#37;q;") + "%p;", "x") << QString()
            << QStringLiteral("entity \"%p\" holds markup");
    }
}

// Refused at the declaration, before any element, with the reason.
void tst_SaxParse::entities()
{
    QFETCH(int, reader);
    QFETCH(QByteArray, xml);
    QFETCH(QString, text);
    QFETCH(QString, refusal);

    TestLogRecorder log;
    QString got;
    QCOMPARE(read(Reader(reader), xml, &got), refusal.isEmpty());
    QCOMPARE(got, text);
    if (refusal.isEmpty()) {
        QVERIFY(log.matching(QStringLiteral("Parse error")).isEmpty());
    } else {
        const QStringList errors = log.matching(QStringLiteral("Parse error"));
        QCOMPARE(errors.size(), 1);
        // The leading blank makes the reason a whole phrase at the end of the message; whatever
        // stands before it is left open.
        QVERIFY2(errors.first().endsWith(QLatin1Char(' ') + refusal), qPrintable(errors.first()));
    }
}

QTEST_GUILESS_MAIN(tst_SaxParse)
#include "tst_SaxParse.moc"
