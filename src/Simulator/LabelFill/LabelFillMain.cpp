#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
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

const int UsageError = -1;
const int OutputError = 4;
// The status of a good device reply; the readers only log it.
const int ReplyOk = 200;

int usageError(const CommandLine &commandLine)
{
    qDebug() << "Usage: LabelFill <en_US-IEC.bin> <fbnames> <menu.xml>";
    if (!commandLine.error().isEmpty())
        Logging::printLine(QStringLiteral("LabelFill: ") + commandLine.error());
    Logging::printLine(CommandLine::usage());
    return UsageError;
}

int readError(Input input, const QString &path, const QString &reason)
{
    qDebug() << "Failed to read:" << path;
    Logging::printLine(QStringLiteral("LabelFill: cannot read %1: %2").arg(path, reason));
    return input + 1;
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

// Each document is held only while the model reads it.
QString load(QFile *file, qint64 maxSize, TranslationModel *translation,
             void (TranslationModel::*reader)(QByteArray, QByteArray, QString, int))
{
    QString error;
    const QByteArray data = readDocument(file, maxSize, &error);
    if (error.isEmpty())
        (translation->*reader)(data, QByteArray(), QString(), ReplyOk);
    return error;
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

    const CommandLine commandLine(QCoreApplication::arguments());
    if (!commandLine.isValid())
        return usageError(commandLine);

    const QString paths[InputCount] = {commandLine.languageBinary(), commandLine.fbNames(), commandLine.menu()};
    QFile inputs[InputCount];
    for (int input = LanguageBinary; input < InputCount; ++input) {
        if (!open(&inputs[input], Input(input), paths[input]))
            return readError(Input(input), paths[input], inputs[input].errorString());
    }

    // No settings directory: the model keeps its values in memory and
    // touches no file.
    SettingsModel settings{QString()};
    TranslationModel translation(&settings);
    QString error
        = load(&inputs[LanguageBinary], MaxLanguageBinarySize, &translation, &TranslationModel::languageBinary);
    if (!error.isEmpty())
        return readError(LanguageBinary, paths[LanguageBinary], error);
    error = load(&inputs[FbNames], MaxFbNamesSize, &translation, &TranslationModel::parseFbNames);
    if (!error.isEmpty())
        return readError(FbNames, paths[FbNames], error);
    if (commandLine.hasNaming())
        translation.setFbNaming(commandLine.naming());
    if (commandLine.customNames())
        translation.setUserDefinedName(true);

    return rewriteMenu(&inputs[Menu], paths[Menu], translation);
}
