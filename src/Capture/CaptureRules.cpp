#include "Capture/CaptureRules.h"

QString CaptureRules::pageFileName(const QString &url)
{
    QString name = QLatin1Char('.') + url;
    for (const QChar c : {QLatin1Char('?'), QLatin1Char('&'), QLatin1Char('=')})
        name.replace(c, QLatin1Char('_'));
    return name;
}
