/*
 * Keeps a local folder of PNG pictures in step with a server's list, and adds or removes single
 * pictures on both sides. An update requests the list, reads the cache folders once into maps of
 * file name and size, deletes what is not listed and fetches what is missing or differs in size;
 * both steps work on the same maps and keep them current. Adding and removing ask the user in a
 * dialog, send the command, and touch the cache only after the server has agreed. Events run while
 * an update is under way, so m_cancelled and m_progress let cancelUpdate() reach the running loop.
 */
#include "client/plugins/pos/posimagesclient.h"

#include "client/plugins/pos/posimagesfiledialog.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/objectpath.h"
#include "framework/cmdwait.h"
#include "framework/iotype.h"
#include "messages/pos_messages/posmessages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProgressDialog>
#include <QSet>
#include <QUrl>

#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// These strings are both the folder names in the cache and the category values sent in requests,
// so the two uses have to stay identical.
const QString kImagesProducts = QStringLiteral("products");
const QString kImagesCashiers = QStringLiteral("cashiers");

// The result can be empty, so callers test the holder before they fill in the request.
template <class Command> QIfHolder<Command> create(const QConsoleServices &services)
{
    IfApp *app = &services.app();
    return qIoCreate<Command>(app->ioManager());
}

// The plain files "*.png" of a folder (links followed, as a file test does)
// with their sizes. Each is looked up relative to the open folder: one read
// of the folder and one short lookup a file, rather than a whole path
// resolved for each picture.
QHash<QString, qint64> pngFilesOf(const QString &folder)
{
    QHash<QString, qint64> files;
    // A folder that cannot be opened, such as one not created yet, yields an empty map, and its
    // listed pictures then count as missing.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return files;
    // The descriptor belongs to the directory stream and is closed by closedir(); it must not be
    // closed separately.
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        // The length test comes first because the comparison reads the last four bytes. The match
        // is case-sensitive, so "a.PNG" is not part of the cache.
        if (length < 4 || std::memcmp(entry->d_name + length - 4, ".png", 4) != 0)
            continue;
        struct stat info;
        // Broken links fail the lookup, and a folder named like a picture fails the file test;
        // both are left out.
        if (::fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
            files.insert(QFile::decodeName(entry->d_name), qint64(info.st_size));
    }
    ::closedir(dir);
    return files;
}

} // namespace

// Returns a reference so that callers update the shared map in place. Whatever is not "products"
// lands in the cashiers map, so the category has to be checked beforehand.
QHash<QString, qint64> &QPosImagesClient::CachedFiles::of(const QString &subdir)
{
    return subdir == kImagesProducts ? products : cashiers;
}

QPosImagesClient::QPosImagesClient(
    const QString &connectionName, const QConsoleServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    IfApp *app = &services.app();
    // Without an object manager m_proxy stays empty: updating, downloading and removing then
    // return early, and addImage() finishes its command with NoDestination.
    if (IfObjectManager *objects = app->objectManager())
        m_proxy = objects->object<IfObjectProxy>(
            objectPathString(QStringLiteral("object.pos.images"), connectionName));
    const QString fallback = QDir::homePath() + QLatin1Char('/')
        + QCoreApplication::applicationName() + QStringLiteral("/posImages");
    CmdLineInterface *options = &services.cmdLine();
    m_imagesFolder = options->value(QStringLiteral("pos.imagesPath"), fallback).toString();
}

// Defined here, where IfObjectProxy is a complete type; the header only declares it.
QPosImagesClient::~QPosImagesClient() = default;

QString QPosImagesClient::imageFilePath(const QString &name, const QString &subdir) const
{
    // The three-argument arg() substitutes in a single pass, so a "%1" or "%2" inside the folder
    // or a name stays literal text.
    return QStringLiteral("%1/%2/%3.png").arg(m_imagesFolder, subdir, name);
}

QString QPosImagesClient::imageTag(const QString &path)
{
    QString source = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
    source.replace(QLatin1Char('\''), QStringLiteral("%27"));
    return QStringLiteral("<img src='%1' width='128' height='128'/>").arg(source.toHtmlEscaped());
}

bool QPosImagesClient::isCachedImage(const QString &name, const QString &subdir)
{
    // The category must match exactly, including case. The name is expected without ".png", which
    // imageFilePath() appends.
    if (subdir != kImagesProducts && subdir != kImagesCashiers)
        return false;
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1Char(':'));
}

void QPosImagesClient::updateImages()
{
    if (!m_proxy || !m_proxy->isAttached())
        return;
    QIfHolder<QPosGetImageList> list = create<QPosGetImageList>(m_services);
    if (!list)
        return;
    m_proxy->request(list.get());
    // A failed list request has to end the update here: going on with an empty list would delete
    // the cached pictures. A successful but empty list does exactly that on purpose.
    if (!QCmdDialog::runCommand(
            list.get(), nullptr, &m_services.appLog(), tr("Unable to get image list!")))
        return;
    const QList<QPosImageInfo> images = list->responseRecord().images;
    // One look at the cache serves both steps.
    CachedFiles files = cachedFiles();
    removeObsoleteImages(images, files);
    downloadImages(images, files);
}

QPosImagesClient::CachedFiles QPosImagesClient::cachedFiles() const
{
    const QString folder = m_imagesFolder + QLatin1Char('/');
    return {pngFilesOf(folder + kImagesProducts), pngFilesOf(folder + kImagesCashiers)};
}

void QPosImagesClient::removeObsoleteImages(const QList<QPosImageInfo> &images)
{
    CachedFiles files = cachedFiles();
    removeObsoleteImages(images, files);
}

void QPosImagesClient::removeObsoleteImages(const QList<QPosImageInfo> &images, CachedFiles &files)
{
    QSet<QString> names;
    names.reserve(images.size());
    for (const QPosImageInfo &image : images)
        names.insert(image.name);
    // Only the two category folders are the cache's own; hidden files are
    // left alone.
    for (const QString &subdir : {kImagesProducts, kImagesCashiers}) {
        const QString folder = m_imagesFolder + QLatin1Char('/') + subdir + QLatin1Char('/');
        QHash<QString, qint64> &cached = files.of(subdir);
        // An entry leaves the map only if its file was really deleted, so the map keeps matching
        // the disk. erase() already returns the next position, hence the step forward only in the
        // other branch. Cutting four characters turns "cola.png" into the listed name "cola";
        // pngFilesOf() guarantees the suffix.
        for (auto it = cached.begin(); it != cached.end();) {
            const QString &name = it.key();
            if (!name.startsWith(QLatin1Char('.')) && !names.contains(name.left(name.size() - 4))
                && QFile::remove(folder + name))
                it = cached.erase(it);
            else
                ++it;
        }
    }
}

void QPosImagesClient::downloadImages(const QList<QPosImageInfo> &images)
{
    // Called on its own, this step has no maps from updateImages() and reads the folders itself.
    CachedFiles files = cachedFiles();
    downloadImages(images, files);
}

void QPosImagesClient::downloadImages(const QList<QPosImageInfo> &images, CachedFiles &files)
{
    // The progress dialog comes up with the first download, or once the pass
    // takes longer than the interval: a pass over an unchanged cache ends
    // before a window would be worth showing. Once up, it is brought up to
    // date a few times a second, since each update runs its event loop.
    std::unique_ptr<QProgressDialog> progress;
    // Clears a cancel left from an earlier pass, or one requested while no pass was running.
    m_cancelled = false;
    QElapsedTimer pass;
    pass.start();
    QElapsedTimer shown;
    const QString suffix = QStringLiteral(".png");
    for (int i = 0; i < images.size(); ++i) {
        const QPosImageInfo &image = images.at(i);
        // Emitted before the cancel test, so a directly connected slot that calls cancelUpdate()
        // stops the pass before this picture is fetched.
        emit updating(i, image.name);
        if (m_cancelled || (progress && progress->wasCanceled()))
            break;
        // Names the cache does not take count as cached: nothing to fetch.
        const QString file = image.name + suffix;
        // Only sizes are compared: a cached 2048 against a listed 2048 is skipped, against 2050 it
        // is fetched. The default of -1 stands for a missing file, so that even a listed size of 0
        // does not match it. The name test comes first because of() relies on a valid category.
        const bool cached = !isCachedImage(image.name, image.subdir)
            || files.of(image.subdir).value(file, -1) == image.size;
        if (!progress && (!cached || pass.elapsed() >= kProgressIntervalMs)) {
            progress = std::make_unique<QProgressDialog>(
                tr("Updating images..."), tr("Cancel"), 0, images.size());
            progress->setMinimumDuration(0);
            progress->setWindowModality(Qt::WindowModal);
            // A borrowed pointer for cancelUpdate(); the unique_ptr remains the owner.
            m_progress = progress.get();
        }
        // The timer is invalid until its first start, so a new dialog is filled in at once and
        // after that at most every 100 ms.
        if (progress && (!shown.isValid() || shown.elapsed() >= kProgressIntervalMs)) {
            progress->setValue(i);
            progress->setLabelText(image.name);
            shown.start();
        }
        // A name listed twice is fetched once.
        if (!cached && downloadImage(image.name, image.subdir))
            files.of(image.subdir)
                .insert(file, QFileInfo(imageFilePath(image.name, image.subdir)).size());
    }
    // Cleared before the final setValue(), which may run events, and before the dialog is
    // destroyed on return, so that cancelUpdate() cannot reach a dead dialog. A cancelled pass
    // comes through here as well.
    m_progress = nullptr;
    if (progress)
        progress->setValue(images.size());
}

void QPosImagesClient::cancelUpdate()
{
    // The flag also works while no dialog exists yet. A download in progress is not interrupted;
    // the loop stops at the next picture, so up to kDownloadTimeoutMs may pass.
    m_cancelled = true;
    if (m_progress)
        m_progress->cancel();
}

bool QPosImagesClient::downloadImage(const QString &name, const QString &subdir)
{
    if (!m_proxy || !isCachedImage(name, subdir))
        return false;
    QDir().mkpath(m_imagesFolder + QLatin1Char('/') + subdir);
    QIfHolder<QPosGetImage> get = create<QPosGetImage>(m_services);
    if (!get)
        return false;
    get->requestRecord().name = name;
    get->requestRecord().subdir = subdir;
    m_proxy->request(get.get());
    // Waiting can end without an answer after five seconds, and an answer can still report
    // failure, so both are tested before the data is used.
    if (!waitForCmd(get.get(), m_services.app().log(), kDownloadTimeoutMs) || !get->isSucceeded())
        return false;
    // The bytes as the server keeps them, so that the cached size matches the
    // listed one and the next update skips the picture.
    const QByteArray &data = get->responseRecord().data;
    // The decoded image is used only as a test. It runs before the file is opened with Truncate,
    // so an unreadable answer leaves an existing picture untouched.
    if (QImage::fromData(data, "PNG").isNull())
        return false;
    QFile file(imageFilePath(name, subdir));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // write() may only fill a buffer, so a full disk can first show up in flush(); success needs
    // both.
    return file.write(data) == data.size() && file.flush();
}

void QPosImagesClient::addImage(const QString &defaultName, const QString &defaultSubdir)
{
    // Created before the dialog opens, so the user is not asked for a picture that could not be
    // sent.
    QIfHolder<QPosAddImage> add = create<QPosAddImage>(m_services);
    if (!add)
        return;
    QPosImagesFileDialog dialog(m_services, m_imagesFolder, true, defaultName, defaultSubdir);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    const QPixmap picture = dialog.pixmap();
    if (picture.isNull())
        return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return;
    add->requestRecord().data = bytes;
    add->requestRecord().name = dialog.imageName();
    add->requestRecord().subdir = dialog.category();
    if (m_proxy)
        m_proxy->request(add.get());
    else
        add->finish(QCmdResult::NoDestination);
    if (!QCmdDialog::runCommand(
            add.get(), nullptr, &m_services.appLog(), tr("Unable to add image!")))
        return;
    // Written only once the server has accepted the picture. The result is not checked, and the
    // message reports the server's side only.
    picture.save(imageFilePath(dialog.imageName(), dialog.category()));
    QPrompt::information(nullptr, tr("Add image"), tr("Image was added."));
}

void QPosImagesClient::removeImage(const QString &defaultName, const QString &defaultSubdir)
{
    if (!m_proxy || !m_proxy->isAttached())
        return;
    QIfHolder<QPosDelImage> del = create<QPosDelImage>(m_services);
    if (!del)
        return;
    QPosImagesFileDialog dialog(m_services, m_imagesFolder, false, defaultName, defaultSubdir);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    del->requestRecord().name = dialog.imageName();
    del->requestRecord().subdir = dialog.category();
    m_proxy->request(del.get());
    if (!QCmdDialog::runCommand(
            del.get(), nullptr, &m_services.appLog(), tr("Unable to remove image!")))
        return;
    // The local file goes after the server's, so a refused removal leaves the cache as it was. The
    // name is tested before it becomes part of a path to delete.
    if (isCachedImage(dialog.imageName(), dialog.category()))
        QFile::remove(imageFilePath(dialog.imageName(), dialog.category()));
    QPrompt::information(nullptr, tr("Remove image"), tr("Image was removed."));
}
