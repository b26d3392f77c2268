// Feeds arbitrary bytes to one of the translation model's three XML readers
// and checks what the model makes of them:
//  - a language list: the selected language is one of the list's ids, and
//    stays as it was while the list has none;
//  - a client translation: every Item's id translates to its tr, the last
//    one where ids repeat;
//  - fbnames: a block named by an item turns into its name under each
//    naming convention, the user's own name first.
// The model's texts must be those its reader reads, even from a document it
// refuses part way; and where both the reader and QXmlStreamReader take the
// document as well formed, what QXmlStreamReader reads.
//
// Input: byte 0 chooses the reader, modulo 3 ('0' the language list, '1' the
// client translation, '2' fbnames); the rest is the document.

#include "FuzzSupport.h"
#include "Models/FbNamingSaxHandler.h"
#include "Models/LangClientSaxHandler.h"
#include "Models/SaxParse.h"
#include "Models/SettingsModel.h"
#include "Models/TranslationModel.h"

#include <QAbstractEventDispatcher>
#include <QHash>
#include <QMap>
#include <QXmlStreamReader>

namespace {

// Probing every id of a large document would only slow the run down.
const int MaxProbes = 64;
// The longest text a language binary holds: a name is not put in beyond it.
const int MaxNamedTextLength = 0xFFFF;
const quint32 BlockTextId = 1;

using FbNames = QMap<QString, QMap<QString, QString>>;

QString translated(const TranslationModel &model, const QString &key)
{
    return model.translate("", key.toUtf8().constData());
}

// Calls found with the attributes of every element called name; false when
// the document is not well formed.
template<typename Found>
bool readElements(const QByteArray &document, QLatin1String name, Found found)
{
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.qualifiedName() == name)
            found(reader.attributes());
    }
    return !reader.hasError();
}

// The private slots are what the requester's replies reach.
void deliver(TranslationModel *model, const char *slot, const QByteArray &document)
{
    const bool invoked = QMetaObject::invokeMethod(model, slot, Qt::DirectConnection, Q_ARG(QByteArray, document),
                                                   Q_ARG(QByteArray, QByteArray()),
                                                   Q_ARG(QString, QStringLiteral("/xml")), Q_ARG(int, 0));
    if (!invoked)
        FuzzSupport::broken("slot not found");
}

void checkLanguageList(const QByteArray &document)
{
    SettingsModel settings(QString(), nullptr);
    TranslationModel model(&settings);
    const QString before = settings.language();
    deliver(&model, "languageListXml", document);

    const QStringList ids = model.langIds();
    if (ids.isEmpty() && settings.language() != before)
        FuzzSupport::broken("language changed without a list");
    if (!ids.isEmpty() && model.langId() != settings.language())
        FuzzSupport::broken("selected language not in the list");
    // The names may be fewer than the ids.
    model.lang();
}

// The readers disagree on white space in attribute values, which XML turns
// into spaces: tables are compared with every tab and line end as a space.
QString plainSpaces(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\t'), QLatin1Char(' '));
}

// False when two keys become one: which value stays is then a matter of order.
template<typename Table>
bool withPlainSpaces(const Table &table, Table *plain)
{
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        plain->insert(plainSpaces(it.key()), plainSpaces(it.value()));
    return plain->size() == table.size();
}

template<typename Table>
bool equalBarSpaces(const Table &read, const Table &expected)
{
    Table plainRead;
    Table plainExpected;
    const bool distinct = withPlainSpaces(read, &plainRead);
    withPlainSpaces(expected, &plainExpected);
    return !distinct || plainRead == plainExpected;
}

bool equalBarSpaces(const FbNames &read, const FbNames &expected)
{
    if (read.keys() != expected.keys())
        return false;
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (!equalBarSpaces(it.value(), expected.value(it.key())))
            return false;
    }
    return true;
}

// Empty and text id keys are not looked up in the client translation; a key
// reaches translate() as a C string, so it ends at a zero.
bool isClientKey(const QString &id)
{
    return !id.isEmpty() && !id.contains(QChar()) && !id.startsWith(QLatin1String("H:"))
        && !id.startsWith(QLatin1String("HFB:"));
}

void checkClientTranslation(const QByteArray &document)
{
    SettingsModel settings(QString(), nullptr);
    TranslationModel model(&settings);
    bool accepted = false;
    QObject::connect(&model, &TranslationModel::translationChanged, [&accepted] { accepted = true; });
    deliver(&model, "clientTranslation", document);
    // The device's missing-document answer is not read at all.
    if (document.contains("Cannot open document for:"))
        return;

    QHash<QString, QString> read;
    LangClientSaxHandler handler(&read);
    if (SaxParse::parseBounded(document, &handler) != accepted)
        FuzzSupport::broken("the model and its reader disagree on the document");
    QHash<QString, QString> expected;
    const bool wellFormed
        = readElements(document, QLatin1String("Item"), [&expected](const QXmlStreamAttributes &item) {
              expected.insert(item.value(QLatin1String("id")).toString(), item.value(QLatin1String("tr")).toString());
          });
    if (accepted && wellFormed && !equalBarSpaces(read, expected))
        FuzzSupport::broken("client translation read differently");
    int probes = 0;
    for (auto it = read.cbegin(); it != read.cend() && probes < MaxProbes; ++it) {
        const QString &id = it.key();
        if (!isClientKey(id))
            continue;
        ++probes;
        if (translated(model, id) != it.value())
            FuzzSupport::broken("client text differs from its tr");
    }
}

bool expectedFbNames(const QByteArray &document, FbNames *names)
{
    return readElements(document, QLatin1String("item"), [names](const QXmlStreamAttributes &item) {
        const QString block = item.value(QLatin1String("id")).toString();
        for (const QXmlStreamAttribute &attribute : item) {
            if (attribute.qualifiedName() != QLatin1String("id")) {
                (*names)[attribute.qualifiedName().toString()].insert(
                    block, FbNamingSaxHandler::unescape(attribute.value().toString()));
            }
        }
    });
}

// What "HFB:<id>:<block>:" reads under a convention when id's text is the
// block: the name, unless it is longer than any text of a binary can be.
QString expectedBlockName(const FbNames &names, const QString &convention, const QString &block)
{
    const QString custom = names.value(QStringLiteral("CUSTOM")).value(block);
    const QString name = custom.isEmpty() ? names.value(convention).value(block, block) : custom;
    return name.size() > block.size() && name.size() > MaxNamedTextLength ? block : name;
}

void checkBlockNames(TranslationModel *model, const FbNames &names)
{
    int probes = 0;
    for (auto convention = names.cbegin(); convention != names.cend(); ++convention) {
        model->setFbNaming(convention.key());
        const auto &blocks = convention.value();
        for (auto it = blocks.cbegin(); it != blocks.cend() && probes < MaxProbes; ++it) {
            const QString &block = it.key();
            if (block.isEmpty() || block.contains(QLatin1Char(':')) || block.contains(QChar()))
                continue;
            ++probes;
            model->updateHashTranslation(BlockTextId, block);
            const QString key = QStringLiteral("HFB:%1:%2:").arg(QString::number(BlockTextId), block);
            if (translated(*model, key) != expectedBlockName(names, convention.key(), block))
                FuzzSupport::broken("block name differs from the fbnames");
        }
    }
}

void checkFbNames(const QByteArray &document)
{
    SettingsModel settings(QString(), nullptr);
    TranslationModel model(&settings);
    // Both name tables are in use while the document replaces them.
    model.setUserDefinedName(true);
    model.setFbNaming(QStringLiteral("ANSI"));
    model.parseFbNames(document, QByteArray(), QStringLiteral("/xml"), 0);

    FbNames read;
    FbNamingSaxHandler handler(&read);
    FbNames expected;
    if (SaxParse::parseBounded(document, &handler) && expectedFbNames(document, &expected)
        && !equalBarSpaces(read, expected))
        FuzzSupport::broken("fbnames read differently");
    checkBlockNames(&model, read);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const QByteArray document(reinterpret_cast<const char *>(bytes) + 1, int(size) - 1);
    switch (bytes[0] % 3) {
    case 0:
        checkLanguageList(document);
        break;
    case 1:
        checkClientTranslation(document);
        break;
    default:
        checkFbNames(document);
        break;
    }
    // A failed read leaves a two-second single-shot timer, idle once its model
    // is gone; without an event loop it would stay for good.
    qDeleteAll(QAbstractEventDispatcher::instance()->findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly));
    return 0;
}
