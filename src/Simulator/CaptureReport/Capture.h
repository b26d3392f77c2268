#ifndef CAPTURE_H
#define CAPTURE_H

#include "Simulator/CaptureReport/CaptureDocument.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class LabelResolver;
class ManifestCheck;
struct MenuNode;

// A capture directory as pagecrawler leaves it: the menu, the lists, the
// language binary and the function-block names, one file per page. The menu
// and the texts are read when it opens; the pages and lists on demand, one
// at a time, since a capture may hold tens of thousands of them.
class Capture
{
public:
    // The documents of a capture besides the menu and its pages.
    enum List { ConfigurationNodes, FunctionList, IoCards, Events, FunctionBlockNames, ListCount };

    explicit Capture(const QString &directory);
    ~Capture();

    // False when the directory cannot be read or holds no menu.
    bool open();
    QString errorString() const;

    // Function-block names under a naming convention of the fbnames document,
    // the user's own names before them.
    void setFbNaming(const QString &naming);
    // The naming conventions the capture's fbnames document has names under.
    QStringList fbNamings() const;
    void setUserDefinedNames(bool userDefined);

    QString directory() const;
    const MenuNode *menu() const;
    // Every menu item, the top one first, each before its children.
    const QVector<const MenuNode *> &items() const;
    // What is wrong with the menu and the language binary, one line each.
    QStringList problems() const;
    const LabelResolver &labels() const;
    // The capture held against its manifest.
    const ManifestCheck &manifestCheck() const;

    // The page file of an item relative to the directory; empty for an item
    // without a parameter or clear page.
    static QString pageFile(const MenuNode *item);
    static QString listFile(List list);
    static QString listTitle(List list);
    CaptureDocument document(const QString &file) const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

#endif // CAPTURE_H
