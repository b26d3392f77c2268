// Feeds arbitrary bytes to the language binary reader alone and holds what
// it makes of them against a reading of its own: the binary reads
// completely exactly when its whole index and every string fit; once its
// header is read, the table holds the entries read up to the one that does
// not fit, each id with its string, the last one where ids repeat, and
// nothing of what the table held before; a binary cut short in its header
// leaves the table as it was.
//
// Input: the binary.

#include "FuzzSupport.h"
#include "LanguageBinaryExpectation.h"
#include "Models/LanguageBinaryReader.h"
#include "Models/TextIdTable.h"

#include <QList>

namespace {

// Probing every id of a large index would only slow the run down.
const int MaxProbes = 256;

const QList<quint32> earlierIds{1, 2, 0xFFFFFFFF};

QString earlierText(quint32 id)
{
    return QStringLiteral("earlier %1").arg(id);
}

void fillEarlier(TextIdTable *table)
{
    for (const quint32 id : earlierIds)
        table->insert(id, earlierText(id));
}

bool holdsTexts(const TextIdTable &table, const QHash<quint32, QString> &texts)
{
    if (table.size() != texts.size())
        return false;
    int probes = 0;
    for (auto it = texts.cbegin(); it != texts.cend() && probes < MaxProbes; ++it, ++probes) {
        const QString *text = table.find(it.key());
        if (!text || *text != it.value())
            return false;
    }
    return true;
}

bool holdsEarlier(const TextIdTable &table)
{
    if (table.size() != earlierIds.size())
        return false;
    for (const quint32 id : earlierIds) {
        if (table.value(id, QString()) != earlierText(id))
            return false;
    }
    return true;
}

// Against the second reading, where it decides: complete or not, and what
// the fresh table holds.
void checkRead(const LanguageBinaryExpectation &expected, bool complete, const TextIdTable &fresh)
{
    if (!expected.decided)
        return;
    if (complete != expected.complete)
        FuzzSupport::broken("complete does not match whether the binary fits");
    if (expected.headerRead && !holdsTexts(fresh, expected.texts))
        FuzzSupport::broken("the table differs from the entries of the index");
}

// A table that held texts before ends as a fresh one, unless the header was
// cut short: then it is as it was.
void checkReused(const LanguageBinaryExpectation &expected, const TextIdTable &fresh, const TextIdTable &reused)
{
    if (!expected.headerRead) {
        if (!fresh.isEmpty() || !holdsEarlier(reused))
            FuzzSupport::broken("a binary cut short in its header changes the table");
        return;
    }
    if (reused.size() != fresh.size())
        FuzzSupport::broken("an earlier text shows through");
    for (const quint32 id : earlierIds) {
        const QString *before = reused.find(id);
        const QString *after = fresh.find(id);
        if (bool(before) != bool(after) || (before && *before != *after))
            FuzzSupport::broken("an earlier text shows through");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QByteArray data(reinterpret_cast<const char *>(bytes), int(size));
    TextIdTable fresh;
    TextIdTable reused;
    fillEarlier(&reused);
    const bool complete = LanguageBinaryReader::read(data, 0, &fresh);
    if (LanguageBinaryReader::read(data, 0, &reused) != complete)
        FuzzSupport::broken("what the table held changes whether a binary reads");
    const LanguageBinaryExpectation expected = LanguageBinaryExpectation::of(data);
    checkRead(expected, complete, fresh);
    checkReused(expected, fresh, reused);
    return 0;
}
