// Feeds arbitrary bytes to the translation model as a language binary and
// checks what it makes of them against a reading of its own: the binary
// counts as loaded exactly when its whole index and every string fit, and
// then each id translates to its string, the last one where ids repeat.
// A second model has read another binary before; once the input is loaded,
// nothing of the earlier one may show through. An empty input and the
// device's missing-document answer change nothing.
//
// Input: the binary.

#include "FuzzSupport.h"
#include "LanguageBinaryExpectation.h"
#include "Models/SettingsModel.h"
#include "Models/TranslationModel.h"
#include "Simulator/DeviceGen/LanguageBinaryWriter.h"

#include <QAbstractEventDispatcher>
#include <QHash>
#include <QList>

#include <iterator>

namespace {

// Probing every id of a large index would only slow the run down.
const int MaxProbes = 64;

QString translated(const TranslationModel &model, const QString &key)
{
    return model.translate("", key.toUtf8().constData());
}

QString textKey(quint32 id)
{
    return QLatin1String("H:") + QString::number(id);
}

// Every probed id, and two of them joined by a comma, read as expected.
void checkTexts(const TranslationModel &model, const QHash<quint32, QString> &texts)
{
    int probes = 0;
    for (auto it = texts.cbegin(); it != texts.cend() && probes < MaxProbes; ++it, ++probes) {
        if (translated(model, textKey(it.key())) != it.value())
            FuzzSupport::broken("text of an id differs from its string");
    }
    if (texts.size() < 2)
        return;
    const auto first = texts.cbegin();
    const auto second = std::next(first);
    const QString joined = textKey(first.key()) + QLatin1Char(',') + textKey(second.key());
    if (translated(model, joined) != first.value() + QLatin1Char(',') + second.value())
        FuzzSupport::broken("comma-joined ids differ from their strings");
}

const QList<quint32> earlierIds{1, 2, 0xFFFFFFFF};

QString earlierText(quint32 id)
{
    return QStringLiteral("earlier %1").arg(id);
}

QByteArray earlierBinary()
{
    LanguageBinaryWriter writer;
    for (const quint32 id : earlierIds)
        writer.addText(id, earlierText(id));
    return writer.toBytes();
}

// Nothing and the device's "missing document" answer leave the model as it was.
bool isIgnored(const QByteArray &data)
{
    return data.isEmpty() || data.contains("Cannot open document for:");
}

void checkIgnored(const TranslationModel &fresh, const TranslationModel &reused)
{
    if (fresh.isBinaryLoaded() || !reused.isBinaryLoaded())
        FuzzSupport::broken("an ignored answer changes whether a binary is loaded");
    for (const quint32 id : earlierIds) {
        if (translated(reused, textKey(id)) != earlierText(id))
            FuzzSupport::broken("an ignored answer changes the texts");
    }
}

void checkRead(const QByteArray &data, const TranslationModel &fresh, const TranslationModel &reused)
{
    const bool loaded = fresh.isBinaryLoaded();
    if (reused.isBinaryLoaded() != loaded)
        FuzzSupport::broken("an earlier binary changes whether this one loads");
    const LanguageBinaryExpectation expected = LanguageBinaryExpectation::of(data);
    if (expected.decided && loaded != expected.complete)
        FuzzSupport::broken("loaded does not match whether the binary is complete");
    if (!loaded)
        return;
    if (expected.decided) {
        checkTexts(fresh, expected.texts);
        checkTexts(reused, expected.texts);
    }
    for (const quint32 id : earlierIds) {
        if (translated(fresh, textKey(id)) != translated(reused, textKey(id)))
            FuzzSupport::broken("a text of the earlier binary shows through");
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
    static const QByteArray earlier = earlierBinary();
    const QString url = QStringLiteral("/lang/en-US-IEC.bin");
    {
        SettingsModel settings(QString(), nullptr);
        TranslationModel fresh(&settings);
        TranslationModel reused(&settings);
        reused.languageBinary(earlier, QByteArray(), url, 0);
        if (!reused.isBinaryLoaded())
            FuzzSupport::broken("the writer's binary is not loaded");
        fresh.languageBinary(data, QByteArray(), url, 0);
        reused.languageBinary(data, QByteArray(), url, 0);
        if (isIgnored(data))
            checkIgnored(fresh, reused);
        else
            checkRead(data, fresh, reused);
    }
    // A failed read leaves a two-second single-shot timer, idle once its model
    // is gone; without an event loop it would stay for good.
    qDeleteAll(QAbstractEventDispatcher::instance()->findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly));
    return 0;
}
