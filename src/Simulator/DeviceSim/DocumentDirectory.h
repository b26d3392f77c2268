#ifndef DOCUMENTDIRECTORY_H
#define DOCUMENTDIRECTORY_H

#include <QByteArray>
#include <QString>

class QFile;

// The served directory: a device laid out as the crawler saves a crawl.
// Request targets map to files by the capture rules, and no target can
// reach a file outside the directory.
class DocumentDirectory
{
public:
    enum Lookup {
        Found,
        NotFound,
        Refused // the target is not a safe path below the directory
    };

    explicit DocumentDirectory(const QString &path);

    bool isValid() const;
    QString path() const;

    // Opens the document for a request target for reading, in *file.
    Lookup open(const QByteArray &target, QFile *file) const;

private:
    QString m_root; // canonical path, empty when the directory does not exist
};

#endif // DOCUMENTDIRECTORY_H
