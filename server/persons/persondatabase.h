#pragma once

// The persons register: the database plug-in that keeps "dbPersons" and the
// picture folder ("dbPersonsImgPathTable") and serves the person commands on
// "object.persons" of the owner, and the core plug-in "Persons" that builds
// it and hands it to the database manager.
//
// Pictures are PNG files "person<dbId>.png" in the picture folder, scaled
// down to fit the box of the options "persons.image.width" and
// "persons.image.height" (200 x 200 by default). The folder defaults to
// "Persons" below the settings root; SetPersonImagesPath accepts only folders
// below the settings root or below a folder of the option
// "persons.imageRoots" (a list, or a text with ";" between the folders).
//
// Threads: the constructor and the core plug-in on the core task scheduler;
// every other operation and every handler on the database thread.

#include "server/database/ifdatabaseplugin.h"

#include "framework/ifmsgsocket.h"

#include "core/pluginbase.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <memory>

class QObjectProxyObserver;
class QSqlQuery;
struct IfApp;
struct IfDeviceInfo;
struct IfDelPerson;
struct IfGetPersonImagesPath;
struct IfGetPersonImages;
struct IfGetPersons;
struct IfSetPerson;
struct IfSetPersonImagesPath;

class QPersonDatabase final : public IfDatabasePlugin
{
    Q_IF_COUNTED
    Q_DECLARE_TR_FUNCTIONS(QPersonDatabase)
public:
    // The largest picture decoded: wider or higher images are refused before
    // any pixel is read.
    static constexpr int kMaxDecodedSide = 8192;
    static constexpr qint64 kMaxDecodedPixels = 32LL * 1024 * 1024;
    // The largest GetPersons and GetPersonImages answer: one message frame with room for the
    // frame's header and the command's envelope.
    static constexpr qint64 kMaxResponseBytes
        = IfMsgSocket::kMaxSendFrame - IfMsgSocket::kHeaderSize - 4096;

    QPersonDatabase(IfApp *app, const QString &owner);
    ~QPersonDatabase() override;
    QPersonDatabase(const QPersonDatabase &) = delete;
    QPersonDatabase &operator=(const QPersonDatabase &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;

    QString name() override { return QStringLiteral("personDatabase"); }
    QString description() override { return tr("Persons database"); }
    void init(IfDatabaseManagerEx *manager) override;
    void start() override;
    void backup(QSqlDatabase *target, qint64 from, qint64 to) override;
    void cleanup(qint64) override { }
    void stop() override { }
    void exit() override;

    // The first dbId with that card id or plate; 0 for an empty argument, no
    // row or a failed statement.
    qint64 findPersonByCardId(const QString &cardId);
    qint64 findPersonByPlate(const QString &plate);

    // Writes the picture "person<id>.png" into the folder: decoded as PNG
    // (within the size limit), scaled down into the box and saved as PNG;
    // with a 0 x 0 box non-empty bytes are written unchanged. False when
    // nothing was written.
    static bool writePersonImage(
        const QDir &folder, qint64 id, const QByteArray &data, int width, int height);

private:
    void onGetPersons(int, IfGetPersons *command);
    void onGetPersonImages(int, IfGetPersonImages *command);
    void onSetPerson(int, IfSetPerson *command);
    void onDelPerson(int, IfDelPerson *command);
    void onSetImagesPath(int, IfSetPersonImagesPath *command);
    void onGetImagesPath(int, IfGetPersonImagesPath *command);

    void createPersonsTable(QSqlDatabase &db);
    qint64 findFirst(const QString &statement, const QString &placeholder, const QString &value);
    bool rowExists(qint64 id, bool *ok);
    bool exec(QSqlQuery &query);
    void publishChanged();
    QString defaultImagePath() const;
    bool isAllowedImagePath(const QString &path) const;
    void log(const QString &text, const QString &category = QStringLiteral("Core"));
    QString pictureName(qint64 id) const;

    IfApp *m_app;
    const QString m_owner;
    IfDatabaseManagerEx *m_manager = nullptr;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    IfDeviceInfo *m_device = nullptr; // one reference
    QString m_imagePath;
    QDir m_imageFolder;
    qint32 m_backupStep = 0;
    qint32 m_imageWidth = 200;
    qint32 m_imageHeight = 200;
};

class QCorePluginPersons final : public QPluginBase
{
public:
    explicit QCorePluginPersons(const QString &owner);
    ~QCorePluginPersons() override = default;
    QCorePluginPersons(const QCorePluginPersons &) = delete;
    QCorePluginPersons &operator=(const QCorePluginPersons &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("Persons"); }
    // Registers the person messages and, when the database manager is there,
    // hands it a persons database; false only without an application.
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;

private:
    IfApp *m_app = nullptr;
    const QString m_owner;
};
