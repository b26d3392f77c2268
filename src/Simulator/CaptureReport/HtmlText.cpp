/*
 * Escapes markup, then replaces the control characters below 0x20, sparing newline and tab.
 */
#include "Simulator/CaptureReport/HtmlText.h"

QString HtmlText::escaped(const QString &text)
{
    QString html = text.toHtmlEscaped();
    for (QChar &c : html) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
            c = QChar::ReplacementCharacter;
    }
    return html;
}
