#include "Capture/CaptureRules.h"

QString CaptureRules::pageFileName(const QString &url)
{
    QString name = QLatin1Char('.') + url;
    for (const QChar c : {QLatin1Char('?'), QLatin1Char('&'), QLatin1Char('=')})
        name.replace(c, QLatin1Char('_'));
    return name;
}

QString CaptureRules::parameterPageUrl(const QString &page)
{
    for (const QLatin1String prefix :
         {QLatin1String("content_parameter.html?pmenu="), QLatin1String("content_clear.html?pmenu=")}) {
        if (page.startsWith(prefix))
            return QLatin1String("/cgi/parameterex?cmd=read&pmenu=") + page.mid(prefix.size());
    }
    return QString();
}
