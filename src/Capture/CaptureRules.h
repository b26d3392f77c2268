#ifndef CAPTURERULES_H
#define CAPTURERULES_H

#include <QString>

namespace CaptureRules {

// The file an answer is saved in, relative to the capture's root:
// "." followed by the URL, every "?", "&" and "=" replaced by "_".
QString pageFileName(const QString &url);

} // namespace CaptureRules

#endif // CAPTURERULES_H
