#ifndef LANGUAGEBINARYWRITER_H
#define LANGUAGEBINARYWRITER_H

#include <QByteArray>
#include <QMap>
#include <QString>

// Writes a language binary: two header texts, an info text, the index of
// text ids and string offsets, and the pool of UTF-8 strings.
class LanguageBinaryWriter
{
public:
    // The 16-bit entry count holds at most this; more go into the info text.
    static constexpr int MaxPlainCount = 0xFFFF;

    void setHeaderTexts(const QByteArray &first, const QByteArray &second);
    void setInfo(const QByteArray &info);
    void addText(quint32 id, const QString &text);
    int count() const;

    QByteArray toBytes() const;

private:
    QByteArray m_first = "TAVI language binary";
    QByteArray m_second = "en-US-IEC";
    QByteArray m_info;
    QMap<quint32, QString> m_texts;
};

#endif // LANGUAGEBINARYWRITER_H
