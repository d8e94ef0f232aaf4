/*
 * Reads and writes image files in one folder, passing each file name through the same check before
 * a path is built from it. Reading returns the raw bytes; writing either stores them as they are
 * or decodes, shrinks and re-encodes them as PNG.
 */
#include "server/base/imagefiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtGlobal>

namespace {

// The file's path inside the folder, or empty for a refused name.
QString imagePath(const QDir &folder, const QString &fileName)
{
    if (!isPlainImageFileName(fileName)) {
        qWarning("Image file name refused: it must name a file inside the image folder");
        return QString();
    }
    return folder.filePath(fileName);
}

} // namespace

bool isPlainImageFileName(const QString &fileName)
{
    // The backslash is refused on every platform, also where it is an ordinary character in file
    // names.
    return !fileName.isEmpty() && fileName != QLatin1String(".") && fileName != QLatin1String("..")
        && !fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\'))
        && !fileName.contains(QChar(0));
}

void setImageFolder(QDir &folder, const QString &path)
{
    folder.setPath(path);
    if (!folder.exists())
        QDir().mkpath(folder.absolutePath());
}

bool readImageFile(const QDir &folder, const QString &fileName, QByteArray &bytes)
{
    // A refused name or a failed open leaves the caller's bytes as they were; after a successful
    // open they are replaced, even by an empty result.
    const QString path = imagePath(folder, fileName);
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return !bytes.isEmpty();
}

bool writeImageFile(const QDir &folder, const QString &fileName, const QByteArray &bytes,
    int maxWidth, int maxHeight)
{
    const QString path = imagePath(folder, fileName);
    if (path.isEmpty())
        return false;
    // This path does not decode the bytes, so they need not be PNG.
    if (maxWidth == 0 && maxHeight == 0) {
        if (bytes.isEmpty())
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return file.write(bytes) == bytes.size();
    }
    QImage image;
    if (!image.loadFromData(bytes, "PNG"))
        return false;
    // Capping the box at the image's own size prevents enlarging: 800 x 600 with limits 400 and
    // 400 becomes 400 x 300, while 200 x 100 stays as it is.
    const QImage scaled = image.scaled(qMin(image.width(), maxWidth),
        qMin(image.height(), maxHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return false;
    return scaled.save(path, "PNG");
}
