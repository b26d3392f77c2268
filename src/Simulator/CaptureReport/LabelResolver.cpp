#include "Simulator/CaptureReport/LabelResolver.h"

#include <QTranslator>

#include <string>

LabelResolver::LabelResolver(const QTranslator *translator, const QString &notFound)
    : m_translator(translator)
    , m_notFound(notFound.toUtf8())
{
}

LabelResolver::Label LabelResolver::resolve(const QString &value, Place place) const
{
    Label label;
    if (!value.contains(QLatin1Char(':'))) {
        label.text = value;
        return label;
    }
    // Matched within the quotes it stands in, so a function-block key that
    // fills the whole value is found as on the document's line.
    const QByteArray line = place == AttributeValue ? '"' + value.toUtf8() + '"' : value.toUtf8();
    const std::string_view bytes(line.constData(), size_t(line.size()));
    int copied = 0;
    QByteArray text;
    for (const KeyMatcher::Key &key : m_matcher.match(bytes)) {
        const std::string keyText(bytes.substr(size_t(key.position), size_t(key.length)));
        text += line.mid(copied, key.position - copied);
        // A key beyond 32 bits or with other digits would be read as id 0.
        text += key.textId() ? m_translator->translate("", keyText.c_str(), nullptr, -1).toUtf8() : m_notFound;
        label.keys.append(QString::fromStdString(keyText));
        copied = key.end();
    }
    text += line.mid(copied);
    if (place == AttributeValue)
        text = text.mid(1, text.size() - 2);
    label.text = label.hasKeys() ? QString::fromUtf8(text) : value;
    return label;
}
