#pragma once

// Persons stored straight into a running test server's embedded database
// (TolmarcServer), each with a picture file in the server's picture folder,
// for the lists at a real site's size. The pictures are hard links to a few
// face-sized files that compress as photographs do (tens of KiB each), so the
// disk holds only those.

#include <QByteArray>
#include <QString>

namespace tolmarc::test {

// A 200 x 200 PNG of about 50 KiB; seeds give different pictures.
QByteArray photoPng(int seed);

// Persons 1 to count with the card "C<id>", the names "First<id>" and
// "Last<id>" and the description "Shift <id % 3>"; home is the server's home
// folder, pictures its picture folder. The sum of the picture files' sizes
// goes to pictureBytes. False when a step failed (said on standard error).
bool storePersons(const QString &home, const QString &pictures, int count, qint64 *pictureBytes);

} // namespace tolmarc::test
