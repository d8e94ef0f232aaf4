/*
 * Fills a server's event database with numbered persons and gives each a picture file. Eight
 * generated images are written first, then one transaction inserts the rows while each person's
 * picture is hard-linked to one of the images. The first failing step ends the loop and leaves the
 * transaction uncommitted.
 */
#include "tests/support/client/window/storedpersons.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cstdio>

#include <unistd.h>

namespace tolmarc::test {

// Red and green are smooth ramps, while blue is noise from 96 to 159 that keeps the PNG from
// shrinking to almost nothing. The generator is seeded, so equal seeds give equal pictures; seed 3
// also shifts the red ramp by 120.
QByteArray photoPng(int seed)
{
    QImage image(200, 200, QImage::Format_RGB32);
    QRandomGenerator generator {quint32(seed)};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                qRgb((x + seed * 40) & 0xff, (y * 2) & 0xff, int(generator.bounded(64)) + 96));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool storePersons(const QString &home, const QString &pictures, int count, qint64 *pictureBytes)
{
    // The server must have created its database before this runs; the picture folder is made if
    // needed.
    QDirIterator files(home, {"eventDatabase.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext() || !QDir().mkpath(pictures)) {
        std::fprintf(stderr, "no server database below %s or no picture folder %s\n",
            qPrintable(home), qPrintable(pictures));
        return false;
    }
    const QString file = files.next();
    QStringList faces;
    for (int i = 0; i < 8; ++i) {
        const QString face = QDir(pictures).filePath(QStringLiteral("face%1.bin").arg(i));
        QFile out(face);
        const QByteArray bytes = photoPng(i);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return false;
        faces.append(face);
    }
    *pictureBytes = 0;
    const QString connection = QStringLiteral("storedPersons");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        // The running server may hold the database's lock, so a statement waits up to ten seconds
        // for it instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        ok = db.open() && db.transaction();
        QSqlQuery insert(db);
        ok = ok
            && insert.prepare(QStringLiteral("INSERT INTO dbPersons(dbId, id, firstName, "
                                             "lastName, description, lprPlate, lprStatus, exData) "
                                             "VALUES(?, ?, ?, ?, ?, '', 0, '')"));
        for (int id = 1; ok && id <= count; ++id) {
            // Values bind by position and so must follow the column order of the statement; the
            // person's number serves as dbId, and "C" with the number as id.
            insert.addBindValue(id);
            insert.addBindValue(QStringLiteral("C%1").arg(id));
            insert.addBindValue(QStringLiteral("First%1").arg(id));
            insert.addBindValue(QStringLiteral("Last%1").arg(id));
            insert.addBindValue(QStringLiteral("Shift %1").arg(id % 3));
            ok = insert.exec();
            // The images are dealt out in turn: person 1 gets face1, person 8 face0, person 9
            // face1 again.
            const QString face = faces.at(id % faces.size());
            const QString name = QDir(pictures).filePath(QStringLiteral("person%1.png").arg(id));
            // link fails when the name already exists, so the folder must not hold pictures of an
            // earlier call. The byte sum counts an image once for each person linked to it, not
            // once on disk.
            ok = ok && ::link(QFile::encodeName(face).constData(), QFile::encodeName(name)) == 0;
            *pictureBytes += QFileInfo(face).size();
        }
        if (!ok)
            std::fprintf(stderr, "storing the persons failed: %s %s\n",
                qPrintable(insert.lastError().text()), qPrintable(db.lastError().text()));
        // Only a complete run is committed; closing the connection otherwise drops the rows,
        // though picture links already made remain.
        ok = ok && db.commit();
        db.close();
    }
    // The connection may be removed only once no database or query object uses it, hence the inner
    // scope above.
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace tolmarc::test
