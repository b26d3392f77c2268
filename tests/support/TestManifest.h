#ifndef TESTMANIFEST_H
#define TESTMANIFEST_H

#include "Capture/CaptureManifest.h"

#include <QString>

// The manifest of a crawl that ended with every answer saved, listing every
// file below the directory with its size and SHA-256; a test changes what
// its case needs and writes it into the directory.
CaptureManifest testManifest(const QString &directory);

#endif // TESTMANIFEST_H
