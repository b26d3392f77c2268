#ifndef CAPTURERULES_H
#define CAPTURERULES_H

#include <QString>
#include <QVector>

// How a capture lies on disk: the documents it holds, the file each answer
// is saved in and which names stay below the capture's root. The crawler
// writes captures, devicegen writes sample devices, devicesim serves them
// and capturereport reads them; all four ask these rules and keep none of
// their own, so a name that one of them takes the others take too.
namespace CaptureRules {

// The documents of every capture besides its pages, in the order a crawl
// asks for them.
enum Document { Menu, ConfigurationNodes, FunctionList, IoCards, Events, LanguageBinary, FunctionBlockNames };

QVector<Document> documents();
// The request that reads the document.
QString documentUrl(Document document);
// Where every parameter page is gathered as well, relative to the root.
QString allPagesFile();

// The name an answer is saved under, whether or not it is safe: "."
// followed by the URL, every "?", "&" and "=" replaced by "_". For messages;
// files are opened by relativeFile() alone.
QString pageFileName(const QString &url);

// The file an answer is saved in, relative to the capture's root; empty,
// with the reason in *refusal, when the name is not safe.
QString relativeFile(const QString &url, QString *refusal = nullptr);

// Why a name relative to the root is not safe, empty when it is. A safe name
// stays below the root and names a file of its own: it is not empty or
// absolute, holds no "..", no backslash, no control character, and no empty
// or "." segment.
QString nameRefusal(const QString &name);

// The file's path with every symbolic link resolved; empty when there is no
// such file, or, with the reason in *refusal, when its name is not safe or
// a link leads out of the root. The root must be a canonical path.
QString resolvedFile(const QString &root, const QString &name, QString *refusal);

// The request that reads a menu page: "/cgi/parameterex?cmd=read&pmenu=<n>"
// for a parameter or clear page, empty for any other page.
QString parameterPageUrl(const QString &page);

// The log a crawl keeps of itself in the capture's root: "pagecrawler.log".
QString logFile();

// Whether a file of the capture's root is one the crawl writes about itself
// (its manifest, its log), not a document of the device: no URL stands for it.
bool isCrawlRecord(const QString &relative);

// Whether a file below a capture's root (relative to it) is one of the
// device's answers as a crawl saves them: a document, the all-pages file, a
// page file. Others (the crawl's records, what the user put beside them,
// such as LabelFill's output) are no part of the capture.
bool isCaptureFile(const QString &relative);

// A file of a capture below the root, relative to it; empty when there is
// none. The manifest of a crawl that ended says: it is the file when it lists
// an answer saved, else there is none (a refused certificate, a device that
// refused the client certificate). Without it, or while it is in progress (a
// killed crawl), a document, the all-pages file or a page file is: a crawl's
// log is none, nor a directory where a file would be. A manifest that cannot
// be read is the file, to be safe.
QString captureFileIn(const QString &root);

} // namespace CaptureRules

#endif // CAPTURERULES_H
