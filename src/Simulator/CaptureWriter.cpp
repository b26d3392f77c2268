#include "Simulator/CaptureWriter.h"

#include "Capture/CaptureRules.h"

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

bool writeAll(QIODevice *device, const QByteArray &bytes)
{
    return device->write(bytes) == bytes.size();
}

// Writes the buffer without the occurrences of removed, except for a tail
// that may be the start of one, which stays for the next call.
bool drain(QIODevice *device, QByteArray *buffer, const QByteArray &removed, bool last)
{
    int from = 0;
    for (int at = removed.isEmpty() ? -1 : buffer->indexOf(removed); at >= 0; at = buffer->indexOf(removed, from)) {
        if (device->write(buffer->constData() + from, at - from) != at - from)
            return false;
        from = at + removed.size();
    }
    const int kept = last || removed.isEmpty() ? 0 : std::min(removed.size() - 1, buffer->size() - from);
    const int end = buffer->size() - kept;
    if (device->write(buffer->constData() + from, end - from) != end - from)
        return false;
    buffer->remove(0, end);
    return true;
}

bool put(QIODevice *device, QByteArray *buffer, const char *bytes, int size, const QByteArray &removed)
{
    while (size > 0) {
        const int piece = std::min(size, writeBufferSize - buffer->size());
        buffer->append(bytes, piece);
        bytes += piece;
        size -= piece;
        if (buffer->size() == writeBufferSize && !drain(device, buffer, removed, false))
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
bool writeTagLines(QIODevice *device, const QByteArray &data, const QByteArray &removed)
{
    QByteArray buffer;
    buffer.reserve(std::min(data.size(), writeBufferSize));
    const char *from = data.constData();
    const char *const end = from + data.size();
    while (from < end) {
        const char *const tag = afterTagBeforeTag(from, end);
        if (!put(device, &buffer, from, int(tag - from), removed)
            || (tag < end && !put(device, &buffer, "\n", 1, removed)))
            return false;
        from = tag;
    }
    return drain(device, &buffer, removed, true);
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
    return m_allPages.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text)
        && writeAll(&m_allPages, xmlDeclaration + "\n<MainData>\n") && m_allPages.flush();
}

void CaptureWriter::save(const QByteArray &data, const QString &url, int position)
{
    m_position = position;
    saveToFile(data, url);
}

void CaptureWriter::closeAllPages(int position)
{
    if (!m_allPages.isOpen())
        return;
    m_position = position;
    if (!writeAll(&m_allPages, "</MainData>\n") || !m_allPages.flush())
        allPagesNotWritten(QStringLiteral("the closing </MainData>"));
    m_allPages.close();
}

CaptureWriter::Outcome CaptureWriter::takeOutcome()
{
    Outcome outcome;
    std::swap(outcome, m_outcome);
    return outcome;
}

void CaptureWriter::saveToFile(const QByteArray &data, const QString &url)
{
    const QString fileName = CaptureRules::pageFileName(url);
    const bool binary = url.endsWith(QLatin1String(".bin"));

    QString refusal;
    if (CaptureRules::relativeFile(url, &refusal).isEmpty()) {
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
    }
    if (fileName.contains(QLatin1String("parameterex_cmd_read_pmenu")) && appendPage(data, binary, url))
        ++m_outcome.pages;
}

bool CaptureWriter::writePageFile(QFile *file, const QByteArray &data, bool binary)
{
    if ((binary ? writeAll(file, data) : writeTagLines(file, data, QByteArray())) && file->flush()) {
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
    const bool written
        = (binary ? writeAll(&m_allPages, data) : writeTagLines(&m_allPages, data, xmlDeclaration + '\n'))
        && writeAll(&m_allPages, "\n") && m_allPages.flush();
    return written || allPagesNotWritten(url);
}

bool CaptureWriter::allPagesNotWritten(const QString &what)
{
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
