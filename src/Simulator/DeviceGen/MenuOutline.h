#ifndef MENUOUTLINE_H
#define MENUOUTLINE_H

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What a device needs to know of its menu XML to serve it: the pages it
// names, the text ids it uses, its function blocks and cards.
class MenuOutline
{
public:
    struct Page
    {
        QString number; // the pmenu value
        QString functionBlock; // of the page's own key, empty for "H:" keys
        quint32 textId = 0;
    };

    struct Card
    {
        QString slot; // "A2" of "Slot A2 (%CARDTYPE%)"
        QString type; // "COM"
    };

    // Reads the items of the menu XML without recursion; false when it does not parse.
    bool read(const QByteArray &xml);
    QString errorString() const;

    // A menu of that many parameter pages in folders, as the device writes it.
    static QByteArray synthetic(int pages);

    QList<Page> pages; // parameter and clear pages, each once, in document order
    QList<quint32> textIds; // of names and help texts, each once
    QStringList functionBlocks;
    QList<Card> cards;
    QList<int> folderNodes; // mnode of every item with child items

private:
    void addItem(const QString &name, const QString &help, const QString &url, const QString &cardType);
    void addTextId(quint32 id);

    QString m_error;
    QSet<QString> m_pageNumbers;
    QSet<quint32> m_textIds;
};

#endif // MENUOUTLINE_H
