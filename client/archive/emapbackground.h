#pragma once

// The background pictures of the e-maps, decoded once and kept in a cache
// bounded in bytes: an entry is known by its file's path, modification time
// and size, so a file changed on disk is decoded again at its next use; the
// least recently used entries go first when the cache grows past its limit
// (the one just used always stays).
//
// GUI thread only (the entries are pixmaps).

#include <QPixmap>
#include <QString>

namespace QEmapBackground {

// 256 MiB, a few large site plans.
constexpr qint64 kDefaultLimitBytes = qint64(256) << 20;

// The file's picture; a null pixmap when the file is missing or not an image.
QPixmap picture(const QString &path);
// The bytes of the pictures held now.
qint64 cachedBytes();
// How often a file was decoded since the start (or the last clear).
int decodeCount();
void clear();

} // namespace QEmapBackground
