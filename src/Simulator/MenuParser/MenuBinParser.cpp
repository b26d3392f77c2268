/*
 * Turns one binary menu file, named on the command line, into menu XML on standard output and
 * reports trouble through Logging::printLine. main reads the file whole within a size limit, lets
 * MenuReader parse it, warns of damage, sets the function-block names and then has the XML
 * written. A damaged file still gives the nodes read and exit code 0, while a file that cannot be
 * read or output that cannot be written gives -1. The names are set after the parse and before the
 * writing, as they decide which nodes are visible.
 */
#include "CommandLine/ProgramCommandLine.h"
#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Simulator/MenuParser/MenuReader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// The names form the reader's filter: a node whose name is not empty and not listed here is
// hidden. Entries such as "Slot E (SIM)" are split by MenuReader::setFbNames into a slot key and a
// card type, so their form, one blank before the parenthesis, matters.
QStringList builtInFbNames()
{
    return {
        QStringLiteral("FTPLPRT1"),     QStringLiteral("RESVMMXU2"), QStringLiteral("RESVMMXU1"),
        QStringLiteral("RESCMMXU1"),    QStringLiteral("PHPTUV1"),   QStringLiteral("PHHPTOC1"),
        QStringLiteral("VMMXU1"),       QStringLiteral("PHPTOV2"),   QStringLiteral("PHPTUV2"),
        QStringLiteral("RESCMMXU2"),    QStringLiteral("PCSITPC1"),  QStringLiteral("CSMSQI1"),
        QStringLiteral("PHPTOV1"),      QStringLiteral("HMILDEV1"),  QStringLiteral("EFLPTOC1"),
        QStringLiteral("PHLPTOC1"),     QStringLiteral("CMMXU1"),    QStringLiteral("VSMSQI1"),
        QStringLiteral("EFHPTOC1"),     QStringLiteral("HTTPLPRT1"), QStringLiteral("FMMXU1"),
        QStringLiteral("ETHLDEV1"),     QStringLiteral("SCHLCCH1"),  QStringLiteral("GSAL"),
        QStringLiteral("B1RBDR"),       QStringLiteral("PHIPTOC1"),  QStringLiteral("Slot E (SIM)"),
        QStringLiteral("ILTCTR1"),      QStringLiteral("RESTCTR1"),  QStringLiteral("Slot F (AIM)"),
        QStringLiteral("GSELPRT1"),     QStringLiteral("UTVTR2"),    QStringLiteral("A1RADR"),
        QStringLiteral("LEDPTRC1"),     QStringLiteral("RDRE1"),     QStringLiteral("Protection"),
        QStringLiteral("Slot B (BIO)"), QStringLiteral("RESTCTR2"),  QStringLiteral("BSTGAPC1"),
        QStringLiteral("TRPPTRC1"),     QStringLiteral("Control"),   QStringLiteral("Slot A2 (COM)"),
        QStringLiteral("GNRLLTMS1"),    QStringLiteral("RCHLCCH1"),  QStringLiteral("SCHLCCH2"),
        QStringLiteral("CBXCBR1"),      QStringLiteral("FLTRFRC1"),  QStringLiteral("SERLCCH1"),
        QStringLiteral("EIHMI1"),       QStringLiteral("UTVTR1"),    QStringLiteral("HMILCCH1"),
        QStringLiteral("SERLCCH2"),     QStringLiteral("EFIPTOC1"),  QStringLiteral("SCHLCCH6"),
        QStringLiteral("Slot G (PSM)"), QStringLiteral("MMSLPRT1"),
    };
}

// The file in one piece, as the reader takes it; false, with the reason
// printed, when it is larger than a menu file can be or cannot be read whole.
// Pipes and such announce no size: their bytes are counted as they come.
bool readWhole(QFile *file, QByteArray *data)
{
    // The value left here tells how the loop ended: negative for a read error, 0 for the end of
    // the file, positive for a piece that was read but would have passed the limit.
    qint64 read = 0;
    // When the announced size is already too large, nothing is read and `read` stays 0; the size
    // test further down then reports it.
    if (file->size() <= MenuReader::MaxFileSize) {
        data->reserve(int(file->size()));
        char piece[64 * 1024];
        // The limit is tested before a piece is appended, so data never grows beyond it. A file of
        // exactly 1 GiB passes: it fills 16384 pieces of 65536 bytes and the next read gives 0.
        // One byte more gives a read of 1, which is not appended and leads to the refusal.
        while ((read = file->read(piece, sizeof(piece))) > 0 && data->size() + read <= MenuReader::MaxFileSize)
            data->append(piece, int(read));
    }
    if (read < 0) {
        Logging::printLine(QStringLiteral("readTree: cannot read %1 whole: %2; nothing written")
                               .arg(file->fileName(), file->errorString()));
        return false;
    }
    // The first test catches input that grew past the limit while it was read, the second a file
    // that announced too much from the start.
    if (read > 0 || file->size() > MenuReader::MaxFileSize) {
        Logging::printLine(QStringLiteral("readTree: %1 is larger than a menu file can be (%2 bytes); nothing written")
                               .arg(file->fileName())
                               .arg(MenuReader::MaxFileSize));
        return false;
    }
    return true;
}

// Whether the first character after blanks is "<", without a copy of a file of up to 1 GiB.
bool startsLikeXml(const QByteArray &data)
{
    int at = 0;
    // Without the cast a byte from 0x80 up could be a negative char and turn into a huge code
    // point.
    while (at < data.size() && QChar::isSpace(uchar(data.at(at))))
        ++at;
    // Empty or all-blank data leaves `at` at the size, so the bound has to be tested before the
    // byte is fetched.
    return at < data.size() && data.at(at) == '<';
}

// The menu is written as far as it was read; the user hears what was wrong.
void warnOfDamage(const MenuReader &reader, const QString &fileName, const QByteArray &data)
{
    if (reader.damage().isEmpty())
        return;
    // With no nodes the reason is chosen from the plainest to the most general: an empty file
    // would also have a damage text, but that would tell the user less.
    if (reader.nodeTable().isEmpty()) {
        const QString kind = data.isEmpty() ? QStringLiteral("the file is empty")
            : startsLikeXml(data)           ? QStringLiteral("it is XML, not a binary menu")
                                            : QStringLiteral("no node could be read: ") + reader.damage();
        Logging::printLine(QStringLiteral("readTree: warning: not a menu file: %1 (%2); the menu written is empty")
                               .arg(fileName, kind));
        return;
    }
    // The number counts all the nodes stored, also those the name filter hides later. Damage in
    // the tables behind the nodes ends up here too, with the node table complete.
    Logging::printLine(QStringLiteral("readTree: warning: %1 is damaged, read as far as it goes: %2; the menu "
                                      "written holds the %3 nodes read")
                           .arg(fileName, reader.damage())
                           .arg(reader.nodeTable().size()));
}

// A short write would leave a cut-off document behind a successful exit.
int writeMenu(const MenuReader &reader)
{
    // fwrite counts items of one byte, so any number short of size means lost output and makes the
    // sink report failure.
    const MenuReader::XmlResult result = reader.writeXml(
        [](const char *data, int size) { return std::fwrite(data, 1, size_t(size), stdout) == size_t(size); });
    if (result == MenuReader::XmlTooLarge) {
        Logging::printLine(QStringLiteral("readTree: the menu XML would be longer than %1 characters; nothing written")
                               .arg(MenuReader::MaxXmlSize));
        return -1;
    }
    if (result == MenuReader::XmlTooTangled) {
        Logging::printLine(QStringLiteral("readTree: the menu's cycles would take more than %1 steps to resolve; "
                                          "nothing written")
                               .arg(MenuReader::MaxCycleSteps));
        return -1;
    }
    // Standard output is buffered, so a full disk may show only at the flush; without it the
    // program could exit with 0 after losing the end. The tests run in order, and no newline
    // follows a failed document.
    if (result != MenuReader::XmlWritten || std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) {
        Logging::printLine(QStringLiteral("readTree: failed to write the menu XML to standard output"));
        return -1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    if (argc < 2) {
        Logging::printLine(QStringLiteral("Usage: readTree <in-file>"));
        return -1;
    }
    QCoreApplication app(argc, argv);
    ProgramCommandLine commandLine(
        QStringLiteral("Converts a device's binary menu file into menu XML on standard output."));
    commandLine.addOperand(QStringLiteral("<in-file>"), QStringLiteral("The binary menu file."));
    commandLine.addExitCode(0, QStringLiteral("the menu XML was written (a damaged file as far as it could be read)"));
    // main returns -1 for these cases, which a POSIX shell sees as 255 because only the low eight
    // bits of the status are kept.
    commandLine.addExitCode(255,
                            QStringLiteral("usage error; the file cannot be opened or read whole, or is larger than "
                                           "1 GiB; the XML would be too long or its cycles too tangled; standard "
                                           "output cannot be written"));
    if (!commandLine.process(app.arguments()))
        return commandLine.exitCode();

    // constFirst must not be called on an empty list, so this relies on process having refused a
    // call without the operand.
    const QString fileName = commandLine.operands().constFirst();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Failed to open" << fileName;
        Logging::printLine(QStringLiteral("readTree: cannot open %1: %2").arg(fileName, file.errorString()));
        return -1;
    }
    MenuReader reader;
    {
        // The block ends the life of data before the XML is written, so up to 1 GiB of input is
        // not held during the output. warnOfDamage stands inside because it still looks at the
        // bytes.
        QByteArray data;
        if (!readWhole(&file, &data))
            return -1;
        reader.parseData(data);
        warnOfDamage(reader, fileName, data);
    }
    file.close();
    // This also marks the visible nodes. For a file cut off inside the node table it is the first
    // marking, since the reader stops before its own, and without it no node there would be
    // visible.
    reader.setFbNames(builtInFbNames());
    return writeMenu(reader);
}
