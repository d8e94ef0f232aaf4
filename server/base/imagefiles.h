#pragma once

// The image files of the person database: one folder, files named by the
// caller. A name is one file of that folder: names with a path separator
// ("/" or "\"), an empty name, "." and ".." are refused (false, nothing read
// or written, one log line through Qt's warning channel).

#include <QByteArray>
#include <QDir>
#include <QString>

// Points the folder at the path; creates the folder with its missing parents
// when it does not exist.
void setImageFolder(QDir &folder, const QString &path);

// Reads the whole file; false when it cannot be opened or is empty.
bool readImageFile(const QDir &folder, const QString &fileName, QByteArray &bytes);

// With both limits 0 writes the bytes unchanged (empty bytes: false).
// Otherwise reads them as PNG, scales the image down to fit
// min(width, maxWidth) x min(height, maxHeight) keeping the aspect ratio
// (never enlarging) and saves it as PNG; false when the bytes are no PNG, the
// scaled image is empty (one limit 0 beside another) or saving fails.
bool writeImageFile(const QDir &folder, const QString &fileName, const QByteArray &bytes,
    int maxWidth, int maxHeight);

// Whether a name stands for a file directly inside the folder.
bool isPlainImageFileName(const QString &fileName);
