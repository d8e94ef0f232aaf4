/*
 * Keeps point-of-sale pictures as plain PNG files and answers the commands that add, delete, fetch
 * and list them. init attaches one observer to the owner's object path; from then on each command
 * runs one handler, which ends it with a single finish call, until exit detaches the observer.
 * Adding, deleting and fetching check the name and sub-folder before a path is built from them.
 * Pictures are decoded and encoded anew both when stored and when fetched, so files and answers
 * hold what the PNG writer produced, not the bytes that came in.
 */
#include "server/persons/posimagesmanager.h"

#include "messages/pos_messages/posmessages.h"

#include "framework/cmd.h"

#include "core/ifapp.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifsettings.h"
#include "core/objectproxyobserver.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace {
const QString kImagesObject = QStringLiteral("object.pos.images");

// The size is asked for before decoding, so an oversized picture is refused before its pixels take
// memory. Both limits count: 8192 x 4096 is exactly 33554432 pixels and passes, 8192 x 4097 does
// not.
bool readImage(QImageReader &reader, QImage &image)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > QPosImagesManager::kMaxDecodedSide
        || size.height() > QPosImagesManager::kMaxDecodedSide
        || qint64(size.width()) * size.height() > QPosImagesManager::kMaxDecodedPixels)
        return false;
    return reader.read(&image) && !image.isNull();
}
} // namespace

QPosImagesManager::QPosImagesManager(const QString &owner)
    : m_owner(owner)
{ }

QPosImagesManager::~QPosImagesManager() = default;

bool QPosImagesManager::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
}

bool QPosImagesManager::init(IfUnknownInterface *app, const QString &)
{
    void *out = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
        return false;
    m_app = static_cast<IfApp *>(out);
    IfDeviceInfo *device = nullptr;
    if (!m_app->deviceManager() || !m_app->deviceManager()->device(m_owner, &device) || !device)
        return false;
    device->addObject(QString(), kImagesObject, QString(), QString());
    const QString path = device->objectPath(kImagesObject);
    // The path is a string of its own by now, so the device reference can go.
    device->release();
    registerPosMessages(m_app->ioManager());
    m_observer = std::make_unique<QObjectProxyObserver>(m_app->taskScheduler(), m_owner);
    // Changing the store needs access to the device, reading it needs the right "pos"; being
    // allowed to add does not imply being allowed to list.
    const auto granted = QObjectProxyAccessRule::deviceAccess(m_owner);
    const auto pos = QObjectProxyAccessRule::right(m_owner, QStringLiteral("pos"), -1);
    m_observer->addHandler(this, &QPosImagesManager::onAdd, granted);
    m_observer->addHandler(this, &QPosImagesManager::onDel, granted);
    m_observer->addHandler(this, &QPosImagesManager::onGet, pos);
    m_observer->addHandler(this, &QPosImagesManager::onList, pos);
    m_observer->attachPath(m_app->objectManager(), path);
    const QString root = m_app->settingsManager() ? m_app->settingsManager()->root() : QString();
    // Set after the observer is attached, which relies on the handlers sharing init's scheduler.
    m_folder = m_app->cmdLine()
                   ->value(QStringLiteral("pos.imagesPath"), root + QStringLiteral("/posImages"))
                   .toString();
    return true;
}

void QPosImagesManager::exit()
{
    // There is no observer when init returned early.
    if (m_observer)
        m_observer->detach();
    m_observer.reset();
}

// The name becomes a single file name below one of two fixed sub-folders, so separators and colons
// are refused while inner dots pass: "a.b" is accepted, "../x" is not.
bool QPosImagesManager::isValidRequest(const QString &name, const QString &subdir)
{
    if (subdir != QLatin1String("cashiers") && subdir != QLatin1String("products"))
        return false;
    // A control character, NUL above all (the file system's name would end
    // there, without ".png"), names no file.
    const bool control = std::any_of(name.cbegin(), name.cend(),
        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    return !name.isEmpty() && !control && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1Char(':'));
}

void QPosImagesManager::onAdd(int, IfPosAddImage *command)
{
    const auto *request = qCmdRequest<QPosAddImage>(command);
    if (!isValidRequest(request->name, request->subdir)) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    const QString folder = m_folder + QLatin1Char('/') + request->subdir;
    QDir().mkpath(folder);
    QBuffer buffer;
    buffer.setData(request->data);
    QImageReader reader(&buffer, "png");
    QImage image;
    // Data that does not decode never reaches save, so a picture already stored under that name
    // stays as it was.
    const bool written = readImage(reader, image)
        && image.save(folder + QLatin1Char('/') + request->name + QStringLiteral(".png"), "PNG");
    command->finish(written ? QCmdResult::Succeeded : QCmdResult::Failed);
}

void QPosImagesManager::onDel(int, IfPosDelImage *command)
{
    const auto *request = qCmdRequest<QPosDelImage>(command);
    if (!isValidRequest(request->name, request->subdir)) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    const bool removed = QFile::remove(
        m_folder + QLatin1Char('/') + request->subdir + QLatin1Char('/') + request->name + ".png");
    // A missing file counts as Failed, so deleting the same picture twice succeeds only once.
    command->finish(removed ? QCmdResult::Succeeded : QCmdResult::Failed);
}

void QPosImagesManager::onGet(int, IfPosGetImage *command)
{
    const auto *request = qCmdRequest<QPosGetImage>(command);
    if (!isValidRequest(request->name, request->subdir)) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    const QString file
        = m_folder + QLatin1Char('/') + request->subdir + QLatin1Char('/') + request->name + ".png";
    QImageReader reader(file, "png");
    QImage image;
    QByteArray data;
    bool encoded = false;
    // QImageReader tries further extensions when a file cannot be opened. Without the isFile check
    // a request for "x" could return "x.png.png", the picture named "x.png".
    if (QFileInfo(file).isFile() && readImage(reader, image)) {
        QBuffer out(&data);
        out.open(QIODevice::WriteOnly);
        encoded = image.save(&out, "PNG");
    }
    if (encoded)
        qCmdResponse<QPosGetImage>(command)->data = data;
    command->finish(encoded ? QCmdResult::Succeeded : QCmdResult::Failed);
}

void QPosImagesManager::onList(int, IfPosGetImageList *command)
{
    auto *response = qCmdResponse<QPosGetImageList>(command);
    const QDir root(m_folder);
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Folders come by name, including those the other commands refuse, and the files in each
    // newest first. A missing image folder gives an empty list and still succeeds.
    for (const QString &subdir : folders) {
        const QFileInfoList files
            = QDir(root.filePath(subdir))
                  .entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Time);
        // The name is the file name without ".png", so that a listed name
        // can be fetched again: a stored "Milk 1.5L" lists as "Milk 1.5L".
        for (const QFileInfo &file : files)
            response->images.append({file.completeBaseName(), subdir, qint64(file.size())});
    }
    command->finish(QCmdResult::Succeeded);
}
