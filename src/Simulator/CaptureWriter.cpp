#include "Simulator/CaptureWriter.h"

#include "Capture/CaptureRules.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

const QByteArray xmlDeclaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// Text answers go out through a buffer of this size: a large one is neither
// copied whole nor written tag by tag.
const int writeBufferSize = 1 << 20;

// A file and the hash of what went into it: the manifest's hash is of the
// bytes written, taken as they go out instead of reading the file again.
struct HashedFile
{
    bool write(const char *bytes, qint64 size)
    {
        if (file->write(bytes, size) != size)
            return false;
        hash->addData(bytes, int(size));
        return true;
    }

    QFile *file;
    QCryptographicHash *hash;
};

bool writeAll(HashedFile *output, const QByteArray &bytes)
{
    return output->write(bytes.constData(), bytes.size());
}

// Writes the buffer without the occurrences of removed, except for a tail
// that may be the start of one, which stays for the next call.
bool drain(HashedFile *output, QByteArray *buffer, const QByteArray &removed, bool last)
{
    int from = 0;
    for (int at = removed.isEmpty() ? -1 : buffer->indexOf(removed); at >= 0; at = buffer->indexOf(removed, from)) {
        if (!output->write(buffer->constData() + from, at - from))
            return false;
        from = at + removed.size();
    }
    const int kept = last || removed.isEmpty() ? 0 : std::min(removed.size() - 1, buffer->size() - from);
    const int end = buffer->size() - kept;
    if (!output->write(buffer->constData() + from, end - from))
        return false;
    buffer->remove(0, end);
    return true;
}

bool put(HashedFile *output, QByteArray *buffer, const char *bytes, int size, const QByteArray &removed)
{
    while (size > 0) {
        const int piece = std::min(size, writeBufferSize - buffer->size());
        buffer->append(bytes, piece);
        bytes += piece;
        size -= piece;
        if (buffer->size() == writeBufferSize && !drain(output, buffer, removed, false))
            return false;
    }
    return true;
}

// Just past the next ">" that a "<" follows, or end: found with memchr,
// the answers being mostly text between a few tags.
const char *afterTagBeforeTag(const char *from, const char *end)
{
    while (const void *found = std::memchr(from, '>', size_t(end - from))) {
        const char *const close = static_cast<const char *>(found);
        if (close + 1 < end && close[1] == '<')
            return close + 1;
        from = close + 1;
    }
    return end;
}

// Writes a text answer as it is saved: each tag on a line of its own, every
// "><" as ">\n<", and every occurrence of removed in that text left out.
bool writeTagLines(HashedFile *output, const QByteArray &data, const QByteArray &removed)
{
    QByteArray buffer;
    buffer.reserve(std::min(data.size(), writeBufferSize));
    const char *from = data.constData();
    const char *const end = from + data.size();
    while (from < end) {
        const char *const tag = afterTagBeforeTag(from, end);
        if (!put(output, &buffer, from, int(tag - from), removed)
            || (tag < end && !put(output, &buffer, "\n", 1, removed)))
            return false;
        from = tag;
    }
    return drain(output, &buffer, removed, true);
}

CaptureManifest::File fileRecord(const QString &name, const QFile &file, const QCryptographicHash &hash, int status)
{
    return {name, file.size(), QString::fromLatin1(hash.result().toHex()), status};
}

} // namespace

QString CaptureWriter::allPagesFileName()
{
    return QStringLiteral("./") + CaptureRules::allPagesFile();
}

CaptureWriter::CaptureWriter()
    : m_allPages(allPagesFileName())
{
}

bool CaptureWriter::openAllPages()
{
    makeDirectoryFor(m_allPages.fileName());
    m_allPagesHash.reset();
    m_allPagesWhole = true;
    HashedFile output{&m_allPages, &m_allPagesHash};
    return m_allPages.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text)
        && writeAll(&output, xmlDeclaration + "\n<MainData>\n") && m_allPages.flush();
}

void CaptureWriter::save(const QByteArray &data, const QString &url, int status, int position)
{
    m_position = position;
    saveToFile(data, url, status);
}

void CaptureWriter::closeAllPages(int position)
{
    if (!m_allPages.isOpen())
        return;
    m_position = position;
    HashedFile output{&m_allPages, &m_allPagesHash};
    if (!writeAll(&output, "</MainData>\n") || !m_allPages.flush())
        allPagesNotWritten(QStringLiteral("the closing </MainData>"));
    else if (m_allPagesWhole)
        m_outcome.files.append(fileRecord(CaptureRules::allPagesFile(), m_allPages, m_allPagesHash, 0));
    m_allPages.close();
}

CaptureWriter::Outcome CaptureWriter::takeOutcome()
{
    Outcome outcome;
    std::swap(outcome, m_outcome);
    return outcome;
}

void CaptureWriter::saveToFile(const QByteArray &data, const QString &url, int status)
{
    const QString fileName = CaptureRules::pageFileName(url);
    const bool binary = url.endsWith(QLatin1String(".bin"));

    QString refusal;
    const QString name = CaptureRules::relativeFile(url, &refusal);
    if (name.isEmpty()) {
        qWarning().noquote() << "Not inside the working directory, not written:" << fileName << refusal;
        fail(QStringLiteral("not written, outside the working directory: %1 (%2)").arg(fileName, refusal));
    } else {
        makeDirectoryFor(fileName);
        QFile file(fileName);
        const QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Truncate;
        if (!file.open(binary ? mode : mode | QIODevice::Text)) {
            qWarning().noquote() << "Failed to open" << fileName;
            fail(QStringLiteral("not written: %1").arg(fileName));
            return;
        }
        if (!writePageFile(&file, data, binary))
            return;
        m_outcome.files.append(fileRecord(name, file, m_pageHash, status));
    }
    if (fileName.contains(QLatin1String("parameterex_cmd_read_pmenu")) && appendPage(data, binary, url))
        ++m_outcome.pages;
}

bool CaptureWriter::writePageFile(QFile *file, const QByteArray &data, bool binary)
{
    m_pageHash.reset();
    HashedFile output{file, &m_pageHash};
    if ((binary ? writeAll(&output, data) : writeTagLines(&output, data, QByteArray())) && file->flush()) {
        ++m_outcome.saved;
        return true;
    }
    qWarning().noquote() << "Failed to write" << file->fileName() << file->errorString();
    fail(QStringLiteral("not written: %1").arg(file->fileName()));
    return false;
}

// Flushed, so that a crawl that is killed leaves every entry appended so far.
bool CaptureWriter::appendPage(const QByteArray &data, bool binary, const QString &url)
{
    HashedFile output{&m_allPages, &m_allPagesHash};
    const bool written = (binary ? writeAll(&output, data) : writeTagLines(&output, data, xmlDeclaration + '\n'))
        && writeAll(&output, "\n") && m_allPages.flush();
    return written || allPagesNotWritten(url);
}

bool CaptureWriter::allPagesNotWritten(const QString &what)
{
    m_allPagesWhole = false;
    qWarning().noquote() << "Failed to write" << m_allPages.fileName() << m_allPages.errorString();
    fail(QStringLiteral("not written to %1: %2").arg(m_allPages.fileName(), what));
    return false;
}

void CaptureWriter::makeDirectoryFor(const QString &fileName)
{
    const QString directory = QFileInfo(fileName).path();
    if (!m_madeDirectories.contains(directory) && QDir().mkpath(directory))
        m_madeDirectories.insert(directory);
}

void CaptureWriter::fail(const QString &failure)
{
    m_outcome.failures.append(qMakePair(m_position, failure));
}
