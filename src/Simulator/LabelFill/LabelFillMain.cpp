#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Models/LanguageBinaryReader.h"
#include "Models/SettingsModel.h"
#include "Models/TranslationModel.h"
#include "Simulator/LabelFill/BufferedWriter.h"
#include "Simulator/LabelFill/CommandLine.h"
#include "Simulator/LabelFill/LineReader.h"
#include "Simulator/LabelFill/LineRewriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

#include <cstdio>

namespace {

// The inputs in command-line order; an input that cannot be read ends the
// program with its position as exit code.
enum Input { LanguageBinary, FbNames, Menu, InputCount };

const int OutputError = CommandLine::OutputError;
// The status of a good device reply; the readers only log it.
const int ReplyOk = 200;
// Enough of the menu to tell text from a binary file.
const qint64 MenuProbeSize = 4096;

int readError(Input input, const QString &path, const QString &reason)
{
    qDebug() << "Failed to read:" << path;
    Logging::printLine(QStringLiteral("LabelFill: cannot read %1: %2").arg(path, reason));
    return input + 1;
}

// An input of another kind (arguments swapped, a file given in the wrong
// place) would otherwise give a menu of "String Not Found", or copy a binary.
int kindError(Input input, const QString &path, const QString &reason)
{
    static const char *const kinds[InputCount] = {"a language binary", "an fbnames document", "a menu"};
    qDebug() << "Failed to read:" << path;
    Logging::printLine(QStringLiteral("LabelFill: %1 is not %2: %3").arg(path, QLatin1String(kinds[input]), reason));
    return input + 1;
}

// Why the bytes cannot be of the input's kind; empty when they may be.
QString kindProblem(Input input, const QByteArray &data)
{
    if (input == LanguageBinary)
        return LanguageBinaryReader::headerProblem(data);
    if (input == FbNames) {
        // The first character after a byte order mark and blanks, without a copy of the document.
        int at = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        while (at < data.size() && QChar::isSpace(uchar(data.at(at))))
            ++at;
        return at < data.size() && data.at(at) == '<' ? QString() : QStringLiteral("it is not XML");
    }
    for (int i = 0; i < data.size(); ++i) {
        const uchar c = uchar(data.at(i));
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return QStringLiteral("it is not text (byte %1 is a control character)").arg(i);
    }
    return QString();
}

// "-" in the menu's place is standard input, so LabelFill can end a pipe.
bool open(QFile *file, Input input, const QString &path)
{
    if (input == Menu && path == QLatin1String("-"))
        return file->open(fileno(stdin), QIODevice::ReadOnly | QIODevice::Unbuffered);
    file->setFileName(path);
    return file->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// Larger than any language binary; and past 2 GiB readAll() gives nothing
// at all, which would pass for an empty document.
const qint64 MaxLanguageBinarySize = qint64(1) << 30;
// The fbnames document is decoded whole into one string, two bytes a
// character, beside its bytes and the names read from it: one string holds
// less than 1 GiB of characters, and 256 MiB of document take up to 3 GB.
const qint64 MaxFbNamesSize = qint64(256) << 20;
const qint64 ReadPiece = 1 << 20;

// The whole document, read piece by piece so that a pipe is bounded too;
// empty with the reason in error when it cannot be read whole.
QByteArray readDocument(QFile *file, qint64 maxSize, QString *error)
{
    if (file->size() > maxSize) {
        *error = QStringLiteral("larger than %1 bytes").arg(maxSize);
        return QByteArray();
    }
    QByteArray data;
    // A file's size is known: read into place instead of growing piece by piece.
    if (!file->isSequential())
        data.reserve(int(file->size()) + 1);
    while (data.size() <= maxSize) {
        const QByteArray piece = file->read(ReadPiece);
        if (piece.isEmpty())
            break;
        data += piece;
    }
    if (file->error() != QFileDevice::NoError)
        *error = file->errorString();
    else if (data.size() > maxSize)
        *error = QStringLiteral("larger than %1 bytes").arg(maxSize);
    else if (!file->isSequential() && data.size() != file->size())
        *error = QStringLiteral("could not be read whole");
    return error->isEmpty() ? data : QByteArray();
}

// Each document is held only while the model reads it; the exit code of the
// input when it cannot be read or is of another kind, else 0.
int load(QFile *file, Input input, qint64 maxSize, TranslationModel *translation,
         void (TranslationModel::*reader)(QByteArray, QByteArray, QString, int))
{
    QString error;
    const QByteArray data = readDocument(file, maxSize, &error);
    if (!error.isEmpty())
        return readError(input, file->fileName(), error);
    const QString problem = kindProblem(input, data);
    if (!problem.isEmpty())
        return kindError(input, file->fileName(), problem);
    (translation->*reader)(data, QByteArray(), QString(), ReplyOk);
    return 0;
}

// A naming the document does not have would fall back to the default names.
int checkNaming(CommandLine *commandLine, const TranslationModel &translation)
{
    if (!commandLine->hasNaming() || translation.fbNamings().contains(commandLine->naming()))
        return 0;
    const QStringList known = translation.fbNamings();
    return commandLine->usageError(
        QStringLiteral("unknown naming '%1': the fbnames document has %2")
            .arg(commandLine->naming(), known.isEmpty() ? QStringLiteral("none") : known.join(QLatin1String(", "))));
}

int rewriteMenu(QFile *menu, const QString &path, TranslationModel &translation)
{
    // The descriptor, not stdio's stream: a failed write must show here,
    // not in a buffer flushed at exit.
    QFile standardOutput;
    standardOutput.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered);
    BufferedWriter out(&standardOutput);
    const LineRewriter::Prefetcher prefetcher{[&translation](quint32 id) { translation.prefetchSlot(id); },
                                              [&translation](quint32 id) { translation.prefetchText(id); }};
    LineRewriter rewriter(&translation, translation.notFound(), &out, prefetcher);
    LineReader in(menu);
    std::string_view line;
    while (!out.hasFailed() && in.readLine(&line))
        rewriter.rewrite(line);
    rewriter.finish();
    if (!out.flush()) {
        qDebug() << "Failed to write to standard output:" << out.errorString();
        Logging::printLine(QStringLiteral("LabelFill: cannot write to standard output: ") + out.errorString());
        return OutputError;
    }
    if (in.hasFailed())
        return readError(Menu, path, in.errorString());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    CommandLine commandLine;
    if (!commandLine.process(QCoreApplication::arguments()))
        return commandLine.exitCode();

    const QString paths[InputCount] = {commandLine.languageBinary(), commandLine.fbNames(), commandLine.menu()};
    QFile inputs[InputCount];
    for (int input = LanguageBinary; input < InputCount; ++input) {
        if (!open(&inputs[input], Input(input), paths[input]))
            return readError(Input(input), paths[input], inputs[input].errorString());
    }
    const QString menuProblem = kindProblem(Menu, inputs[Menu].peek(MenuProbeSize));
    if (!menuProblem.isEmpty())
        return kindError(Menu, paths[Menu], menuProblem);

    // No settings directory: the model keeps its values in memory and
    // touches no file.
    SettingsModel settings{QString()};
    TranslationModel translation(&settings);
    if (const int failed = load(&inputs[LanguageBinary], LanguageBinary, MaxLanguageBinarySize, &translation,
                                &TranslationModel::languageBinary))
        return failed;
    if (const int failed
        = load(&inputs[FbNames], FbNames, MaxFbNamesSize, &translation, &TranslationModel::parseFbNames))
        return failed;
    if (const int failed = checkNaming(&commandLine, translation))
        return failed;
    if (commandLine.hasNaming())
        translation.setFbNaming(commandLine.naming());
    if (commandLine.customNames())
        translation.setUserDefinedName(true);

    return rewriteMenu(&inputs[Menu], paths[Menu], translation);
}
