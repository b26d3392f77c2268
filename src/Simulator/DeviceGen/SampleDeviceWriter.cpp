/*
 * Turns a menu outline and the text sources into the files of a sample device. write() checks the
 * directory, then builds each listed document in memory through content() and each parameter page
 * through parameterPage(), and stores them all through writeDocument(). The first failure stops
 * the run, and its reason stays in errorString(). Parameter values come from a generator seeded
 * with the page number, so a page's values do not depend on the pages written before it.
 */
#include "Simulator/DeviceGen/SampleDeviceWriter.h"

#include "Capture/CaptureRules.h"
#include "Simulator/DeviceGen/LanguageBinaryWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamWriter>

namespace {

// Deterministic values: the same menu gives the same device.
class Values
{
public:
    // The multiplier is odd, so different 32-bit hashes always give different starting states.
    explicit Values(const QString &seed)
        : m_state(qHash(seed) * 2654435761u)
    {
    }

    quint32 next()
    {
        // Unsigned arithmetic wraps modulo 2^32, as this generator needs. Multiplier and increment
        // are both odd, so the lowest bit merely alternates; dropping the low eight bits hides
        // such short cycles and leaves results from 0 to 16777215.
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }

private:
    quint32 m_state;
};

QString key(quint32 id)
{
    return QStringLiteral("H:%1").arg(id);
}

// "Slot A2 (%CARDTYPE%)" names a card, not a function block.
bool isCardSlot(const QString &block)
{
    return block.startsWith(QLatin1String("Slot "));
}

// The first three characters and the instance number, "PHL1" for "PHLPTOC1",
// lengthened while another block has that name: each block keeps a name of its own.
QString shortName(const QString &block, QSet<QString> *taken)
{
    // Walks back over the trailing digits: "PHLPTOC1" has a stem of 7 characters and the instance
    // "1".
    int stemLength = block.size();
    while (stemLength > 0 && block.at(stemLength - 1).isDigit())
        --stemLength;
    const QString instance = block.mid(stemLength);
    QString name;
    // Starting at qMin() makes the loop run at least once, even for a stem shorter than three
    // characters. If "PHLPTOC1" took "PHL1", then "PHLPTUC1" finds that taken and becomes "PHLP1".
    for (int length = qMin(3, stemLength); length <= stemLength; ++length) {
        name = block.left(length) + instance;
        if (!taken->contains(name))
            break;
    }
    taken->insert(name);
    return name;
}

// The device sends its documents on one line, the declaration glued to the root.
class OneLineDocument
{
public:
    OneLineDocument()
        : writer(&bytes)
    {
        // Auto-formatting is off by default in QXmlStreamWriter, which keeps line breaks out from
        // between the elements.
        writer.writeStartDocument();
    }

    QByteArray finish()
    {
        // Closes elements that are still open and ends the document, so the bytes are complete
        // only after this call.
        writer.writeEndDocument();
        return bytes;
    }

    // Must stay declared before writer: members are initialised in this order and destroyed in
    // reverse, and the writer works on this array throughout its life.
    QByteArray bytes;
    QXmlStreamWriter writer;
};

} // namespace

// The XML is held by value, but the outline and the sources only by reference: both must outlive
// the writer.
SampleDeviceWriter::SampleDeviceWriter(const QByteArray &menuXml, const MenuOutline &menu, const DeviceSources &sources)
    : m_menuXml(menuXml)
    , m_menu(menu)
    , m_sources(sources)
{
}

void SampleDeviceWriter::setLargeEvery(int n)
{
    m_largeEvery = n;
}

bool SampleDeviceWriter::write(const QString &directory)
{
    if (!prepare(directory))
        return false;
    bool ok = true;
    const QVector<CaptureRules::Document> documents = CaptureRules::documents();
    // Testing ok before each step ends the loop at the first failure. Files written until then
    // stay in the directory, so a second run into it is refused by prepare().
    for (auto document = documents.cbegin(); ok && document != documents.cend(); ++document)
        ok = writeDocument(directory, CaptureRules::documentUrl(*document).toLatin1(), content(*document));
    for (int i = 0; ok && i < m_menu.pages.size(); ++i) {
        const MenuOutline::Page &page = m_menu.pages.at(i);
        // The request URL, not a file name, is passed on; writeDocument() derives the file name
        // from it. The index serves only to choose the large pages.
        ok = writeDocument(directory, "/cgi/parameterex?cmd=read&pmenu=" + page.number.toLatin1(),
                           parameterPage(page, i));
    }
    return ok;
}

QByteArray SampleDeviceWriter::content(CaptureRules::Document document) const
{
    switch (document) {
    case CaptureRules::Menu:
        return m_menuXml;
    case CaptureRules::ConfigurationNodes:
        return configNodes();
    case CaptureRules::FunctionList:
        return functionList();
    case CaptureRules::IoCards:
        return ioCards();
    case CaptureRules::Events:
        return possibleEvents();
    case CaptureRules::LanguageBinary:
        return languageBinary();
    case CaptureRules::FunctionBlockNames:
        return functionBlockNames();
    }
    // Reached only by a document kind without a case above, which would get an empty file. Without
    // a default label, compilers can warn about a missing case.
    return QByteArray();
}

QString SampleDeviceWriter::errorString() const
{
    return m_error;
}

QByteArray SampleDeviceWriter::languageBinary() const
{
    LanguageBinaryWriter writer;
    writer.setInfo("Sample device texts");
    for (const quint32 id : m_menu.textIds)
        writer.addText(id, m_sources.texts.value(id, QStringLiteral("Menu text %1").arg(id)));
    for (const DeviceSources::ParameterKind &kind : m_sources.parameterKinds)
        writer.addText(kind.textId, kind.text);
    return writer.toBytes();
}

QByteArray SampleDeviceWriter::parameterPage(const MenuOutline::Page &page, int index) const
{
    // Testing for above 0 first avoids a remainder by zero. With 4, the pages at index 0, 4, 8 and
    // so on are large.
    const bool large = m_largeEvery > 0 && index % m_largeEvery == 0;
    Values values(page.number);
    // A normal page has 4 to 19 parameters. A large page draws no number here, so its parameters
    // start with the generator's first value.
    const int count = large ? LargePageParameters : 4 + int(values.next() % 16);
    OneLineDocument document;
    QXmlStreamWriter &xml = document.writer;
    xml.writeStartElement(QStringLiteral("parameters"));
    xml.writeAttribute(QStringLiteral("pmenu"), page.number);
    xml.writeAttribute(QStringLiteral("name"), key(page.textId));
    if (!page.functionBlock.isEmpty())
        xml.writeAttribute(QStringLiteral("fb"), page.functionBlock);
    const QList<DeviceSources::ParameterKind> &kinds = m_sources.parameterKinds;
    for (int i = 0; i < count; ++i) {
        // Needs at least one parameter kind, since the remainder is taken by their number. Each
        // parameter draws twice, first the kind and then the value; changing that order changes
        // the content of the pages.
        const DeviceSources::ParameterKind &kind = kinds.at(int(values.next() % uint(kinds.size())));
        // The remainder runs from 0 to 10000 inclusive, so both limits can be reached. A draw of
        // 2500 gives 0.25, which between 10 and 50 makes 20, written as "20.0" with one decimal.
        const double fraction = (values.next() % 10001) / 10000.0;
        const double value = kind.minimum + fraction * (kind.maximum - kind.minimum);
        xml.writeEmptyElement(QStringLiteral("param"));
        // Numbered from 1 within the page, so ids stay distinct even when the same kind, and with
        // it the same name, is drawn repeatedly.
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("%1.%2").arg(page.number).arg(i + 1));
        xml.writeAttribute(QStringLiteral("name"), key(kind.textId));
        xml.writeAttribute(QStringLiteral("value"), QString::number(value, 'f', kind.decimals));
        xml.writeAttribute(QStringLiteral("unit"), kind.unit);
        xml.writeAttribute(QStringLiteral("min"), QString::number(kind.minimum, 'f', kind.decimals));
        xml.writeAttribute(QStringLiteral("max"), QString::number(kind.maximum, 'f', kind.decimals));
        xml.writeAttribute(QStringLiteral("default"), kind.defaultValue);
    }
    xml.writeEndElement();
    return document.finish();
}

QByteArray SampleDeviceWriter::configNodes() const
{
    OneLineDocument document;
    document.writer.writeStartElement(QStringLiteral("confnodes"));
    for (const int node : m_menu.folderNodes) {
        document.writer.writeEmptyElement(QStringLiteral("node"));
        document.writer.writeAttribute(QStringLiteral("mnode"), QString::number(node));
    }
    document.writer.writeEndElement();
    return document.finish();
}

QByteArray SampleDeviceWriter::functionList() const
{
    OneLineDocument document;
    document.writer.writeStartElement(QStringLiteral("funclist"));
    for (const QString &block : m_menu.functionBlocks) {
        // possibleEvents() and functionBlockNames() skip card slots by the same test, which keeps
        // the blocks in all three documents the same.
        if (isCardSlot(block))
            continue;
        document.writer.writeEmptyElement(QStringLiteral("function"));
        document.writer.writeAttribute(QStringLiteral("name"), block);
        document.writer.writeAttribute(QStringLiteral("state"), QStringLiteral("on"));
    }
    document.writer.writeEndElement();
    return document.finish();
}

QByteArray SampleDeviceWriter::ioCards() const
{
    const int channels = 4;
    OneLineDocument document;
    QXmlStreamWriter &xml = document.writer;
    xml.writeStartElement(QStringLiteral("io"));
    for (const MenuOutline::Card &card : m_menu.cards) {
        xml.writeStartElement(QStringLiteral("card"));
        xml.writeAttribute(QStringLiteral("slot"), card.slot);
        xml.writeAttribute(QStringLiteral("type"), card.type);
        for (int channel = 1; channel <= channels; ++channel) {
            xml.writeEmptyElement(QStringLiteral("ch"));
            xml.writeAttribute(QStringLiteral("nr"), QString::number(channel));
            // Odd channels read 1 and even ones 0, so each card shows both states.
            xml.writeAttribute(QStringLiteral("val"), QString::number(channel % 2));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    return document.finish();
}

QByteArray SampleDeviceWriter::possibleEvents() const
{
    const QStringList kinds = {QStringLiteral("Start"), QStringLiteral("Operate"), QStringLiteral("Block")};
    OneLineDocument document;
    QXmlStreamWriter &xml = document.writer;
    xml.writeStartElement(QStringLiteral("events"));
    int id = 0;
    for (const QString &block : m_menu.functionBlocks) {
        if (isCardSlot(block))
            continue;
        for (const QString &kind : kinds) {
            xml.writeEmptyElement(QStringLiteral("event"));
            // Ids run on across blocks and skipped card slots use none: the first block has 1 to
            // 3, and "Operate" of the second has 5.
            xml.writeAttribute(QStringLiteral("id"), QString::number(++id));
            xml.writeAttribute(QStringLiteral("fb"), block);
            xml.writeAttribute(QStringLiteral("text"), kind);
        }
    }
    xml.writeEndElement();
    return document.finish();
}

QByteArray SampleDeviceWriter::functionBlockNames() const
{
    OneLineDocument document;
    QXmlStreamWriter &xml = document.writer;
    xml.writeStartElement(QStringLiteral("fbnames"));
    // Shared by all the blocks of one document, so that shortName() sees the names already given.
    // The result therefore depends on the order of the blocks in the menu.
    QSet<QString> ansiNames;
    for (const QString &block : m_menu.functionBlocks) {
        if (isCardSlot(block))
            continue;
        xml.writeEmptyElement(QStringLiteral("item"));
        xml.writeAttribute(QStringLiteral("id"), block);
        xml.writeAttribute(QStringLiteral("IEC"), block);
        xml.writeAttribute(QStringLiteral("ANSI"), shortName(block, &ansiNames));
    }
    xml.writeEndElement();
    return document.finish();
}

bool SampleDeviceWriter::prepare(const QString &directory)
{
    // Never mixes with other files: a served directory holds the device only.
    const QDir dir(directory);
    // Hidden entries count as content, while "." and ".." must be left out or no directory would
    // ever be empty.
    if (dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        return fail(QStringLiteral("%1 is not empty").arg(directory));
    // Creates missing parents as well, and succeeds when the directory already exists.
    if (!QDir().mkpath(directory))
        return fail(QStringLiteral("cannot create %1").arg(directory));
    return true;
}

bool SampleDeviceWriter::writeDocument(const QString &directory, const QByteArray &target, const QByteArray &content)
{
    // Page numbers come from the menu: only names that stay below the directory.
    QString refusal;
    const QString relative = CaptureRules::relativeFile(QString::fromLatin1(target), &refusal);
    // An empty name means the target was refused; the reason goes into the message.
    if (relative.isEmpty())
        return fail(QStringLiteral("unsafe document name: %1 (%2)").arg(QString::fromLatin1(target), refusal));
    const QString path = QDir(directory).filePath(relative);
    // The relative name may contain subdirectories, which QFile does not create.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return fail(QStringLiteral("cannot create %1").arg(QFileInfo(path).path()));
    QFile file(path);
    // WriteOnly replaces existing content. Comparing the count catches a short write as well as
    // the -1 of an error.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

bool SampleDeviceWriter::fail(const QString &message)
{
    // Returning false lets callers record the reason and leave in one statement.
    m_error = message;
    return false;
}
