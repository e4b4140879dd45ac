#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with exactly `data`: written beside it and renamed over it only when
// every byte went out, so that a write cut short (a full disk, a size limit, a crash) leaves the old
// file as it was. False when nothing was replaced.
bool writeWholeFile(const QString& path, const QByteArray& data);
