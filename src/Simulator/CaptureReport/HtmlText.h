#ifndef HTMLTEXT_H
#define HTMLTEXT_H

#include <QString>

// Text from a capture as it goes into the report: whatever a capture holds,
// it stays text and cannot become markup or script.
namespace HtmlText {

// As HTML text or attribute value: markup escaped, and the control
// characters that HTML does not allow replaced.
QString escaped(const QString &text);

} // namespace HtmlText

#endif // HTMLTEXT_H
