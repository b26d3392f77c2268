// makeMenu <description> <out-file>: writes the binary menu file that a text
// description (see MenuDescription.h) stands for.
#include "Logging/MessageHandler.h"
#include "MenuDescription.h"
#include "MenuFileWriter.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

// Reads and parses the whole description into the writer before the output is opened, so a bad
// description leaves an existing out-file untouched. Exits with 2 on a wrong argument count, 1
// when reading, parsing or writing fails, and 0 on success.
int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    if (argc != 3) {
        std::fputs("Usage: makeMenu <description> <out-file>\n", stderr);
        return 2;
    }
    const QString inName = QString::fromLocal8Bit(argv[1]);
    const QString outName = QString::fromLocal8Bit(argv[2]);

    QFile in(inName);
    // Text mode turns "\r\n" into "\n" before the parser gets the text.
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "makeMenu: cannot read %s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    MenuFileWriter writer;
    MenuDescription description;
    if (!description.read(QString::fromUtf8(in.readAll()), &writer)) {
        std::fprintf(stderr, "makeMenu: %s: %s\n", argv[1], qPrintable(description.errorString()));
        return 1;
    }
    QSaveFile out(outName);
    // QSaveFile replaces the target only in commit(); if an earlier step fails, the || chain skips
    // it and the old file stays. No Text flag here, as newline translation would corrupt binary
    // data.
    if (!out.open(QIODevice::WriteOnly) || out.write(writer.data()) < 0 || !out.commit()) {
        std::fprintf(stderr, "makeMenu: cannot write %s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
