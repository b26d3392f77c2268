#ifndef CAPTURERULES_H
#define CAPTURERULES_H

#include <QString>

namespace CaptureRules {

// The file an answer is saved in, relative to the capture's root:
// "." followed by the URL, every "?", "&" and "=" replaced by "_".
QString pageFileName(const QString &url);

// The request that reads a menu page: "/cgi/parameterex?cmd=read&pmenu=<n>"
// for a parameter or clear page, empty for any other page.
QString parameterPageUrl(const QString &page);

} // namespace CaptureRules

#endif // CAPTURERULES_H
