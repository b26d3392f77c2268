#ifndef SETTINGSARRAY_H
#define SETTINGSARRAY_H

#include <QSettings>
#include <QString>
#include <QStringList>

// A list of strings as a settings array, one entry key per element; the
// certificate model's trusted list and the settings model's address history.
namespace SettingsArray {

inline QStringList read(QSettings *settings, const QString &array, const QString &key)
{
    QStringList values;
    const int size = settings->beginReadArray(array);
    for (int i = 0; i < size; ++i) {
        settings->setArrayIndex(i);
        values.append(settings->value(key).toString());
    }
    settings->endArray();
    return values;
}

// The whole array is replaced: entries beyond a shorter new size would stay
// in the file otherwise.
inline void write(QSettings *settings, const QString &array, const QString &key, const QStringList &values)
{
    settings->remove(array);
    settings->beginWriteArray(array, values.size());
    for (int i = 0; i < values.size(); ++i) {
        settings->setArrayIndex(i);
        settings->setValue(key, values.at(i));
    }
    settings->endArray();
}

} // namespace SettingsArray

#endif // SETTINGSARRAY_H
