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

// Each document is held only while the model reads it.
bool load(QFile *file, TranslationModel *translation,
          void (TranslationModel::*reader)(QByteArray, QByteArray, QString, int))
{
    const QByteArray data = file->readAll();
    if (file->error() != QFileDevice::NoError)
        return false;
    (translation->*reader)(data, QByteArray(), QString(), ReplyOk);
    return true;
}

int rewriteMenu(QFile *menu, const QString &path, const TranslationModel &translation)
{
    // The descriptor, not stdio's stream: a failed write must show here,
    // not in a buffer flushed at exit.
    QFile standardOutput;
    standardOutput.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered);
    BufferedWriter out(&standardOutput);
    LineRewriter rewriter(&translation, &out);
    LineReader in(menu);
    std::string_view line;
    while (!out.hasFailed() && in.readLine(&line))
        rewriter.rewrite(line);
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
    if (!load(&inputs[LanguageBinary], &translation, &TranslationModel::languageBinary))
        return readError(LanguageBinary, paths[LanguageBinary], inputs[LanguageBinary].errorString());
    if (!load(&inputs[FbNames], &translation, &TranslationModel::parseFbNames))
        return readError(FbNames, paths[FbNames], inputs[FbNames].errorString());
    if (commandLine.hasNaming())
        translation.setFbNaming(commandLine.naming());
    if (commandLine.customNames())
        translation.setUserDefinedName(true);

    return rewriteMenu(&inputs[Menu], paths[Menu], translation);
}
