/*
 * Keeps a server's persons in a database table and their pictures as files named after the row id,
 * and answers client commands on both. The core plug-in at the end creates the database object and
 * hands it to the database manager. From there init must come before start: init stores the
 * manager and attaches the command handlers, start prepares the tables and the picture folder.
 * Commands that change persons or the folder publish a notification before they finish. The backup
 * copies the rows, not the picture files, into another database.
 */
#include "server/persons/persondatabase.h"

#include "server/base/imagefiles.h"
#include "server/database/databasebackend.h"
#include "server/database/databasedialect.h"

#include "messages/person_messages/personmessages.h"

#include "framework/cmd.h"
#include "framework/iotype.h"
#include "framework/msg.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifsettings.h"
#include "core/objectproxyobserver.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
const QString kObject = QStringLiteral("object.persons");
const QString kSource = QStringLiteral("PersonDatabase");
// Several statements below spell both table names out instead of using these constants, so a
// rename has to cover those literals too.
const QString kTable = QStringLiteral("dbPersons");
const QString kPathTable = QStringLiteral("dbPersonsImgPathTable");
} // namespace

QPersonDatabase::QPersonDatabase(IfApp *app, const QString &owner)
    : m_app(app)
    , m_owner(owner)
{
    IfDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
    // A successful lookup leaves a reference in m_device, which the destructor gives back. Without
    // a device the object is not announced, and init attaches no path.
    if (devices && devices->device(m_owner, &m_device) && m_device) {
        m_device->addObject(
            QStringLiteral("PersonListView"), kObject, tr("Persons"), QStringLiteral("user"));
        // Declares the right under the same name that init demands for the two handlers reading
        // persons and pictures.
        m_device->setRight(QStringLiteral("persons"), tr("Manage persons' data"));
    }
    if (m_app) {
        // These two limits are passed to writePersonImage with every stored picture. Setting both
        // to 0 turns scaling off there; without the options the limit is 200 by 200.
        m_imageWidth = m_app->cmdLine()->value(QStringLiteral("persons.image.width"), 200).toInt();
        m_imageHeight
            = m_app->cmdLine()->value(QStringLiteral("persons.image.height"), 200).toInt();
    }
}

QPersonDatabase::~QPersonDatabase()
{
    if (m_device)
        m_device->release();
}

bool QPersonDatabase::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfDatabasePlugin, IfUnknownObject>(this, id, out);
}

// Builds the command side. Reading persons and their pictures takes the "persons" right, while
// changing them and both folder commands take an administrator of the owner. The path is attached
// last, so that the handlers are in place before the object can be reached.
void QPersonDatabase::init(IfDatabaseManagerEx *manager)
{
    m_manager = manager;
    m_observer = std::make_unique<QObjectProxyObserver>(manager->taskScheduler(), m_owner);
    const auto admin = QObjectProxyAccessRule::administratorOf(m_owner);
    m_observer->addHandler(this, &QPersonDatabase::onGetPersons,
        QObjectProxyAccessRule::right(m_owner, QStringLiteral("persons"), -1));
    m_observer->addHandler(this, &QPersonDatabase::onGetPersonImages,
        QObjectProxyAccessRule::right(m_owner, QStringLiteral("persons"), -1));
    m_observer->addHandler(this, &QPersonDatabase::onSetPerson, admin);
    m_observer->addHandler(this, &QPersonDatabase::onDelPerson, admin);
    m_observer->addHandler(this, &QPersonDatabase::onSetImagesPath, admin);
    m_observer->addHandler(this, &QPersonDatabase::onGetImagesPath, admin);
    // m_device can only be set when the constructor had an application, so m_app needs no check of
    // its own here.
    if (m_device)
        m_observer->attachPath(m_app->objectManager(), m_device->objectPath(kObject));
}

void QPersonDatabase::exit()
{
    // Detaching comes before the observer is destroyed. Once the pointer is reset, publishChanged
    // returns without doing anything.
    if (m_observer)
        m_observer->detach();
    m_observer.reset();
}

void QPersonDatabase::log(const QString &text, const QString &category)
{
    if (m_app)
        m_app->log()->log(text, kSource, category);
}

// Runs a prepared query and logs its failure, so callers only have to choose the result they
// report.
bool QPersonDatabase::exec(QSqlQuery &query)
{
    if (query.exec())
        return true;
    m_manager->logSqlError(query, kSource);
    return false;
}

// Serves both the live database and a backup target, hence the database parameter. A failed CREATE
// is logged and the index statements run regardless.
void QPersonDatabase::createPersonsTable(QSqlDatabase &db)
{
    const QDatabaseDialect &d = m_manager->dialect();
    QSqlQuery query(db);
    // The dbId column is the generated key used throughout this class; the id column holds the
    // card id as text. The %3 stands three times in the text, and a single arg call replaces all
    // three.
    if (!query.exec(QStringLiteral("CREATE TABLE %1 (dbId %2, id VARCHAR(256), firstName "
                                   "VARCHAR(256), lastName VARCHAR(256), description %3, "
                                   "lprPlate %3, lprStatus INT, exData %3)")
                        .arg(kTable, d.identityPrimaryKey(), d.textMax())))
        m_manager->logSqlError(query, kSource);
    QSqlQuery(db).exec(d.createIndexIfMissing(QStringLiteral("personalIdIdx"), kTable, "id"));
    QSqlQuery(db).exec(
        d.createIndexIfMissing(QStringLiteral("lprPlateIdx"), kTable, QStringLiteral("lprPlate")));
}

// Needs the manager from init. Tables come first, then the folder path stored in one of them, and
// last the notification, so that a subscriber reacting to it finds both ready.
void QPersonDatabase::start()
{
    QSqlDatabase &db = *m_manager->database();
    const QDatabaseDialect &d = m_manager->dialect();
    // Only the value 1 drops the tables. This has to precede the check for a missing persons
    // table, which then creates it anew.
    if (m_app->cmdLine()->value(QStringLiteral("persons.createDatabaseSchema"), 0).toInt() == 1) {
        m_app->log()->log(QStringLiteral("Recreating persons database schema.\r\nREMOVING ALL "
                                         "DATABASE TABLES!"),
            kSource, QString());
        QSqlQuery(db).exec(d.dropTableIfExists(kTable));
        QSqlQuery(db).exec(d.dropTableIfExists(kPathTable));
    }
    if (!m_manager->isReadOnly() && !QDatabaseDialect::containsTable(d.tableNames(db), kTable))
        createPersonsTable(db);
    QSqlQuery(db).exec(d.createTableIfMissing(kPathTable, QStringLiteral("path ") + d.textMax()));

    QString path;
    QSqlQuery query(db);
    // Only the first row counts; onSetImagesPath clears the table before it writes its own. A
    // failed query, no row and an empty text all lead to the default folder.
    if (query.exec(QStringLiteral("SELECT path FROM %1").arg(kPathTable)) && query.next())
        path = query.value(0).toString();
    if (path.isEmpty())
        path = defaultImagePath();
    m_imagePath = path;
    // m_imageFolder is what the file functions work on and m_imagePath is the text shown to
    // clients; both are set together here and in onSetImagesPath.
    setImageFolder(m_imageFolder, m_imagePath);
    publishChanged();
}

QString QPersonDatabase::defaultImagePath() const
{
    // The picture folder of a new server lies below the settings root.
    const QString root = m_app->settingsManager() ? m_app->settingsManager()->root() : QString();
    return root + QStringLiteral("/Persons");
}

// Accepts a path only when it is absolute and lies below the settings root or one of the
// configured roots.
bool QPersonDatabase::isAllowedImagePath(const QString &path) const
{
    QStringList roots;
    if (m_app->settingsManager())
        roots.append(m_app->settingsManager()->root());
    // The option may arrive as a list or as one text with semicolons. For example "/a; ;/b" is
    // split into "/a", " " and "/b".
    const QVariant option = m_app->cmdLine()->value(QStringLiteral("persons.imageRoots"));
    if (option.type() == QVariant::StringList)
        roots += option.toStringList();
    else
        roots += option.toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &root : roots)
        root = root.trimmed();
    // Has to follow the trimming: an entry of blanks passes SkipEmptyParts and becomes empty only
    // when trimmed. The example above ends as "/a" and "/b".
    roots.removeAll(QString());
    return QDir::isAbsolutePath(path) && QDatabaseBackend::isBelowRoots(path, roots);
}

// Tells subscribers that something changed. No field of the message is filled in here, so it does
// not say which person. Before init and after exit there is no observer, and the call does
// nothing.
void QPersonDatabase::publishChanged()
{
    if (!m_observer || !m_app)
        return;
    QIfHolder<QPersonListChangedNotify> message
        = qIoCreate<QPersonListChangedNotify>(m_app->ioManager());
    if (message)
        m_observer->publish(message.get());
}

// Person 7 has the picture "person7.png". No column stores the name, so it must stay equal to the
// one writePersonImage builds; otherwise stored pictures are neither found nor removed.
QString QPersonDatabase::pictureName(qint64 id) const
{
    return QStringLiteral("person%1.png").arg(id);
}

// Returns the dbId of the first matching row. The result 0 stands for an empty value, no match and
// a failed query alike.
qint64 QPersonDatabase::findFirst(
    const QString &statement, const QString &placeholder, const QString &value)
{
    // Persons without a card or plate store an empty text. Searching for it would make each of
    // them look like a duplicate of the others.
    if (value.isEmpty())
        return 0;
    QSqlQuery query(*m_manager->database());
    query.prepare(statement);
    query.bindValue(placeholder, value);
    if (!exec(query) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

qint64 QPersonDatabase::findPersonByCardId(const QString &cardId)
{
    return findFirst(
        QStringLiteral("SELECT dbId FROM dbPersons WHERE id = :id"), QStringLiteral(":id"), cardId);
}

qint64 QPersonDatabase::findPersonByPlate(const QString &plate)
{
    return findFirst(QStringLiteral("SELECT dbId FROM dbPersons WHERE lprPlate = :plate"),
        QStringLiteral(":plate"), plate);
}

// Reports a failed query through ok, apart from the return value, which is true only when the
// query ran and found the row.
bool QPersonDatabase::rowExists(qint64 id, bool *ok)
{
    QSqlQuery query(*m_manager->database());
    query.prepare(QStringLiteral("SELECT dbId FROM dbPersons WHERE dbId = ?"));
    query.addBindValue(id);
    *ok = exec(query);
    return *ok && query.next();
}

// Stores a picture as PNG, shrunk to fit the given width and height. With both 0 the data goes to
// writeImageFile without the scaling below.
bool QPersonDatabase::writePersonImage(
    const QDir &folder, qint64 id, const QByteArray &data, int width, int height)
{
    const QString file = QStringLiteral("person%1.png").arg(id);
    if (width == 0 && height == 0)
        return writeImageFile(folder, file, data, 0, 0);
    // Returns before the file is touched, so with scaling on, an update sent without a picture
    // leaves the earlier one in place.
    if (data.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer, "png");
    // The size is read ahead of the pixels, so that a small file announcing huge dimensions is
    // refused before memory is taken for decoding it. The product is computed in 64 bits to keep
    // it from overflowing an int.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxDecodedSide || size.height() > kMaxDecodedSide
        || qint64(size.width()) * size.height() > kMaxDecodedPixels)
        return false;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return false;
    // Capping the box at the picture's own size prevents enlarging. With limits of 200 by 200, a
    // picture of 800 by 600 becomes 200 by 150, while one of 100 by 50 keeps its size.
    const QSize box(qMin(image.width(), width), qMin(image.height(), height));
    const QImage scaled = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return false;
    return scaled.save(folder.filePath(file), "PNG");
}

// Answers with all persons ordered by dbId, with pictures only on request. The list is sent whole
// or not at all; onGetPersonImages is the command that delivers pictures in portions.
void QPersonDatabase::onGetPersons(int, IfGetPersons *command)
{
    const bool images = qCmdRequest<QGetPersons>(command)->images;
    QGetPersonsRes *response = qCmdResponse<QGetPersons>(command);
    QSqlQuery query(*m_manager->database());
    // The rows are read once from first to last, so the query need not keep those already passed.
    query.setForwardOnly(true);
    // The SQLite ODBC driver gives a TEXT column the size of 64 K characters,
    // and Qt's ODBC driver clears a buffer of that size for every such value
    // it reads: three per person. The same texts as expressions come sized by
    // their values (SQLite keeps every character of a VARCHAR cast).
    const bool sqlite = m_manager->dialect().kind() == QDatabaseDialect::Kind::Sqlite;
    // Both variants must list the same columns in the same order, because the loop below reads
    // them by position.
    const QString statement = sqlite
        ? QStringLiteral("SELECT dbId, id, firstName, lastName, CAST(description AS "
                         "VARCHAR(4000)), CAST(lprPlate AS VARCHAR(4000)), lprStatus, "
                         "CAST(exData AS VARCHAR(4000)) FROM dbPersons ORDER BY dbId")
        : QStringLiteral("SELECT dbId, id, firstName, lastName, description, lprPlate, "
                         "lprStatus, exData FROM dbPersons ORDER BY dbId");
    if (!query.prepare(statement) || !exec(query)) {
        command->finish(QCmdResult::Failed);
        return;
    }
    while (query.next()) {
        QPersonInfo person;
        person.dbId = query.value(0).toLongLong();
        person.cardId = query.value(1).toString();
        person.firstName = query.value(2).toString();
        person.lastName = query.value(3).toString();
        person.description = query.value(4).toString();
        person.lprPlate = query.value(5).toString();
        person.lprStatus = query.value(6).toInt();
        person.exData = query.value(7).toString();
        if (images)
            readImageFile(m_imageFolder, pictureName(person.dbId), person.image);
        response->persons.append(person);
    }
    // An answer must fit into one message frame towards the client.
    if (command->responseSize() > kMaxResponseBytes) {
        log(QStringLiteral("The persons list with its pictures is too large to send (%1 bytes)")
                .arg(command->responseSize()));
        // The failed command must not carry the oversized list back with it.
        response->persons.clear();
        command->finish(QCmdResult::Failed);
        return;
    }
    command->finish(QCmdResult::Succeeded);
}

// Returns pictures for a leading part of the requested ids, as many as fit into one answer.
void QPersonDatabase::onGetPersonImages(int, IfGetPersonImages *command)
{
    const QList<qint64> &ids = qCmdRequest<QGetPersonImages>(command)->personIds;
    QGetPersonImagesRes *response = qCmdResponse<QGetPersonImages>(command);
    // The entries follow the request until the next one would not fit into
    // one answer; the caller asks again for the rest. The first entry always
    // goes, without its picture when that alone is too large.
    qint64 size = 4;
    for (const qint64 id : ids) {
        QPersonImage entry;
        entry.personId = id;
        // An id of 0 or less still gets an entry, with an empty picture, so the entries stay in
        // step with the requested ids.
        if (id > 0)
            readImageFile(m_imageFolder, pictureName(id), entry.image);
        // Each entry counts as 12 bytes plus its picture. Two pictures of 1000 and 500 bytes bring
        // the total to 4 + 1012 + 512 = 1528.
        const qint64 entrySize = 12 + entry.image.size();
        if (size + entrySize > kMaxResponseBytes) {
            // With entries already collected, the loop ends and this id is left for the next
            // request. Otherwise it is the first entry, which goes without its picture and brings
            // the total to 16.
            if (!response->images.isEmpty())
                break;
            log(QStringLiteral("The picture of person %1 is too large to send (%2 bytes)")
                    .arg(id)
                    .arg(entry.image.size()));
            entry.image.clear();
        }
        // Computed again rather than taken from entrySize, since the picture may just have been
        // cleared.
        size += 12 + entry.image.size();
        response->images.append(entry);
    }
    command->finish(QCmdResult::Succeeded);
}

// Inserts a person when dbId is 0 and updates the row with that dbId otherwise. A card id or plate
// found on another person refuses the command before anything is written.
void QPersonDatabase::onSetPerson(int, IfSetPerson *command)
{
    const QPersonInfo &person = qCmdRequest<QSetPerson>(command)->person;
    QSetPersonRes *response = qCmdResponse<QSetPerson>(command);
    const qint64 byCard = findPersonByCardId(person.cardId);
    // The plate is looked up only when the card raised no conflict, which spares a query whose
    // result would not matter.
    const qint64 byPlate
        = byCard == 0 || byCard == person.dbId ? findPersonByPlate(person.lprPlate) : 0;
    // A match on the person itself is no conflict. Updating person 5 with its own card and a plate
    // held by person 8 gives byCard 5 and byPlate 8, and is refused. For a new person dbId is 0,
    // so any match refuses it.
    if ((byCard != 0 && byCard != person.dbId) || (byPlate != 0 && byPlate != person.dbId)) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    QSqlDatabase &db = *m_manager->database();
    bool stored = false;
    if (person.dbId != 0) {
        // An update of a person that is not there changes nothing and leaves
        // no picture behind.
        bool ok = false;
        // A missing row and a failed lookup both leave stored false, and the command finishes as
        // Failed.
        if (rowExists(person.dbId, &ok)) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("UPDATE dbPersons SET id = ?, firstName = ?, lastName = "
                                         "?, description = ?, lprPlate = ?, lprStatus = ?, "
                                         "exData = ? WHERE dbId = ?"));
            // Values are bound by position and must follow the order of the question marks; dbId
            // comes last, for the WHERE clause.
            for (const QVariant &value :
                {QVariant(person.cardId), QVariant(person.firstName), QVariant(person.lastName),
                    QVariant(person.description), QVariant(person.lprPlate),
                    QVariant(person.lprStatus), QVariant(person.exData), QVariant(person.dbId)})
                query.addBindValue(value);
            stored = exec(query);
        }
        if (stored) {
            response->personId = person.dbId;
            // The result is not looked at: the person counts as stored even when its picture was
            // refused.
            writePersonImage(m_imageFolder, person.dbId, person.image, m_imageWidth, m_imageHeight);
        }
    } else {
        QSqlQuery query(db);
        // dbId is left out, since the database assigns it.
        query.prepare(QStringLiteral("INSERT INTO dbPersons(id, firstName, lastName, description, "
                                     "lprPlate, lprStatus, exData) VALUES(?, ?, ?, ?, ?, ?, ?)"));
        for (const QVariant &value : {QVariant(person.cardId), QVariant(person.firstName),
                 QVariant(person.lastName), QVariant(person.description), QVariant(person.lprPlate),
                 QVariant(person.lprStatus), QVariant(person.exData)})
            query.addBindValue(value);
        if (exec(query)) {
            // Every statement runs on the database thread: the last id handed
            // out for the table is this row's.
            QSqlQuery last(db);
            if (last.exec(m_manager->dialect().lastIdentityQuery(kTable, QStringLiteral("dbId")))
                && last.next())
                response->personId = last.value(0).toLongLong();
            else
                m_manager->logSqlError(last, kSource);
            // 0 means that no id could be read. The picture's name depends on the id, so none is
            // written in that case.
            stored = response->personId != 0;
        }
        if (stored)
            writePersonImage(
                m_imageFolder, response->personId, person.image, m_imageWidth, m_imageHeight);
        else
            response->personId = 0;
    }
    if (!stored) {
        command->finish(QCmdResult::Failed);
        return;
    }
    // Subscribers hear of the change before the caller sees the result.
    publishChanged();
    command->finish(QCmdResult::Succeeded);
}

// Removes the row first and the picture after it, so a failed delete keeps the picture. An unknown
// id also succeeds and is announced, because a DELETE that matches no row is not an error.
void QPersonDatabase::onDelPerson(int, IfDelPerson *command)
{
    const qint64 id = qCmdRequest<QDelPerson>(command)->personId;
    QSqlQuery query(*m_manager->database());
    query.prepare(QStringLiteral("DELETE FROM dbPersons WHERE dbId = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!exec(query)) {
        command->finish(QCmdResult::Failed);
        return;
    }
    // The picture goes with its person.
    if (id > 0)
        m_imageFolder.remove(pictureName(id));
    // Subscribers hear of the change before the caller sees the result.
    publishChanged();
    command->finish(QCmdResult::Succeeded);
}

void QPersonDatabase::onSetImagesPath(int, IfSetPersonImagesPath *command)
{
    const QString path = qCmdRequest<QSetPersonImagesPath>(command)->path;
    if (path.isEmpty()) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    // Comes before the check of the roots, so the folder in use is accepted even if the configured
    // roots no longer cover it. Nothing is written or published.
    if (path == m_imagePath) {
        command->finish(QCmdResult::Succeeded);
        return;
    }
    if (!isAllowedImagePath(path)) {
        log(QStringLiteral("The picture folder must lie below the settings folder or a folder of "
                           "persons.imageRoots: %1")
                .arg(path));
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    QSqlDatabase &db = *m_manager->database();
    // The table is meant to hold a single row, as start reads just the first.
    QSqlQuery(db).exec(QStringLiteral("DELETE FROM dbPersonsImgPathTable"));
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO dbPersonsImgPathTable(path) VALUES(:path)"));
    query.bindValue(QStringLiteral(":path"), path);
    if (!exec(query)) {
        command->finish(QCmdResult::Failed);
        return;
    }
    // The folder in use changes only after the new path is in the database, so a failed insert
    // leaves the running server on the old one.
    m_imagePath = path;
    setImageFolder(m_imageFolder, m_imagePath);
    // Subscribers hear of the change before the caller sees the result.
    publishChanged();
    command->finish(QCmdResult::Succeeded);
}

void QPersonDatabase::onGetImagesPath(int, IfGetPersonImagesPath *command)
{
    qCmdResponse<QGetPersonImagesPath>(command)->path = m_imagePath;
    command->finish(QCmdResult::Succeeded);
}

// Copies every person into the target; the two unnamed numbers do not narrow the selection. Rows
// already there under the same dbId are replaced, and those since deleted from the source remain.
void QPersonDatabase::backup(QSqlDatabase *target, qint64, qint64)
{
    m_backupStep = 0;
    // Numbers the reports: the first goes out with step 0, the next with step 1.
    auto progress
        = [this](const QString &message) { m_manager->setBackupState(message, m_backupStep++); };
    progress(QStringLiteral("Preparing persons backup"));
    QSqlQuery source(*m_manager->database());
    source.setForwardOnly(true);
    if (!source.exec(QStringLiteral("SELECT dbId, id, firstName, lastName, description, "
                                    "lprPlate, lprStatus, exData FROM dbPersons"))) {
        progress(source.lastError().text());
        return;
    }
    // Up to this point the target is untouched, so a stop here leaves it as it was.
    if (m_manager->isBackupStopped())
        return;
    const QDatabaseDialect &d = m_manager->dialect();
    if (!QDatabaseDialect::containsTable(d.tableNames(*target), kTable))
        createPersonsTable(*target);
    QSqlQuery remove(*target);
    // Deleting each row before inserting it lets a repeated backup take over changed data without
    // colliding on the key.
    remove.prepare(QStringLiteral("DELETE FROM dbPersons WHERE dbId = ?"));
    // The copies carry their own dbId instead of a generated one, because picture names are built
    // from it. These statements and those of identityInsertEnd after the loop belong together as a
    // pair around the inserts.
    for (const QString &statement : d.identityInsertBegin(kTable))
        QSqlQuery(*target).exec(statement);
    QSqlQuery insert(*target);
    insert.prepare(QStringLiteral("INSERT INTO dbPersons(dbId, id, firstName, lastName, "
                                  "description, lprPlate, lprStatus, exData) VALUES(?, ?, ?, ?, "
                                  "?, ?, ?, ?)"));
    progress(QStringLiteral("Starting persons backup"));
    target->transaction();
    int counter = 0;
    // The stop is tested before the next row is fetched, so a person is never left deleted but not
    // yet inserted because of it.
    while (!m_manager->isBackupStopped() && source.next()) {
        // Commits in portions, so that no transaction grows with the whole table. The count
        // reaches 1002 before that row is copied: the first portion holds rows 1 to 1001, the next
        // rows 1002 to 2003.
        if (++counter == 1002) {
            counter = 0;
            progress(QStringLiteral("Copying persons"));
            target->commit();
            target->transaction();
        }
        remove.addBindValue(source.value(0));
        remove.exec();
        // The eight columns stand in the same order in the SELECT and the INSERT, so the index
        // serves both. Executing a query restarts its positional binding, which is why it can be
        // filled again for each row.
        for (int i = 0; i < 8; ++i)
            insert.addBindValue(source.value(i));
        // A row that cannot be inserted is logged, and the copy goes on with the next.
        if (!insert.exec())
            m_manager->logSqlError(insert, kSource);
    }
    // Also reached after a stop: the rows copied so far are kept.
    target->commit();
    for (const QString &statement : d.identityInsertEnd(kTable, QStringLiteral("dbId")))
        QSqlQuery(*target).exec(statement);
    if (!m_manager->isBackupStopped())
        progress(QStringLiteral("Persons backed up"));
}

// The core plug-in.

QCorePluginPersons::QCorePluginPersons(const QString &owner)
    : m_owner(owner)
{ }

bool QCorePluginPersons::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
}

// Fails only when the argument offers no IfApp. Without a "Database" plug-in it still returns
// true, and no persons object is created.
bool QCorePluginPersons::init(IfUnknownInterface *app, const QString &)
{
    void *out = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
        return false;
    m_app = static_cast<IfApp *>(out);
    // Done before the database object exists, which creates its change notification through the
    // same ioManager.
    registerPersonMessages(m_app->ioManager());
    void *manager = nullptr;
    if (m_app->pluginManager()
        && m_app->pluginManager()->queryPlugin(
            QStringLiteral("Database"), IfDatabaseManager::kId, &manager)
        && manager) {
        // The holder lasts only for this block, so the object lives on through the reference the
        // database manager keeps.
        QIfHolder<QPersonDatabase> database(new QPersonDatabase(m_app, m_owner));
        static_cast<IfDatabaseManager *>(manager)->addDatabasePlugin(database.get());
    }
    return true;
}
