#ifndef SAMPLEDEVICEWRITER_H
#define SAMPLEDEVICEWRITER_H

#include "Capture/CaptureRules.h"
#include "Simulator/DeviceGen/DeviceSources.h"
#include "Simulator/DeviceGen/MenuOutline.h"

#include <QByteArray>
#include <QString>

// Writes a device directory for devicesim: the menu as given, the lists,
// the function-block names, the language binary and one parameter page per
// page of the menu, each under the name the crawler saves it as.
class SampleDeviceWriter
{
public:
    // Parameters on a large page: big enough to go out in several chunks, gzip-encoded too.
    static constexpr int LargePageParameters = 800;

    SampleDeviceWriter(const QByteArray &menuXml, const MenuOutline &menu, const DeviceSources &sources);

    // Every n-th page is a large one; 0: none.
    void setLargeEvery(int n);

    // Writes into the directory, which must be missing or empty.
    bool write(const QString &directory);
    QString errorString() const;

    QByteArray languageBinary() const;
    QByteArray parameterPage(const MenuOutline::Page &page, int index) const;
    QByteArray configNodes() const;
    QByteArray functionList() const;
    QByteArray ioCards() const;
    QByteArray possibleEvents() const;
    // The display names of every function block under the IEC and ANSI conventions.
    QByteArray functionBlockNames() const;

private:
    bool prepare(const QString &directory);
    QByteArray content(CaptureRules::Document document) const;
    bool writeDocument(const QString &directory, const QByteArray &target, const QByteArray &content);
    bool fail(const QString &message);

    QByteArray m_menuXml;
    const MenuOutline &m_menu;
    const DeviceSources &m_sources;
    int m_largeEvery = 4;
    QString m_error;
};

#endif // SAMPLEDEVICEWRITER_H
