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
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProgressDialog>
#include <QSet>
#include <QUrl>

#include <memory>

namespace {

const QString kImagesProducts = QStringLiteral("products");
const QString kImagesCashiers = QStringLiteral("cashiers");

template <class Command> QIfHolder<Command> create(const QConsoleServices &services)
{
    IfApp *app = &services.app();
    return qIoCreate<Command>(app->ioManager());
}

} // namespace

QPosImagesClient::QPosImagesClient(
    const QString &connectionName, const QConsoleServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    IfApp *app = &services.app();
    if (IfObjectManager *objects = app->objectManager())
        m_proxy = objects->object<IfObjectProxy>(
            objectPathString(QStringLiteral("object.pos.images"), connectionName));
    const QString fallback = QDir::homePath() + QLatin1Char('/')
        + QCoreApplication::applicationName() + QStringLiteral("/posImages");
    CmdLineInterface *options = &services.cmdLine();
    m_imagesFolder = options->value(QStringLiteral("pos.imagesPath"), fallback).toString();
}

QPosImagesClient::~QPosImagesClient() = default;

QString QPosImagesClient::imageFilePath(const QString &name, const QString &subdir) const
{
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
    if (!QCmdDialog::runCommand(
            list.get(), nullptr, &m_services.appLog(), tr("Unable to get image list!")))
        return;
    const QList<QPosImageInfo> images = list->responseRecord().images;
    removeObsoleteImages(images);
    downloadImages(images);
}

void QPosImagesClient::removeObsoleteImages(const QList<QPosImageInfo> &images)
{
    QSet<QString> names;
    for (const QPosImageInfo &image : images)
        names.insert(image.name);
    // Only the two category folders are the cache's own. Names only: the
    // listing needs no file details.
    for (const QString &subdir : {kImagesProducts, kImagesCashiers}) {
        const QString folder = m_imagesFolder + QLatin1Char('/') + subdir;
        QDirIterator files(folder, QDir::Files);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString name = files.fileName();
            if (name.endsWith(QLatin1String(".png")) && !names.contains(name.left(name.size() - 4)))
                QFile::remove(path);
        }
    }
}

void QPosImagesClient::downloadImages(const QList<QPosImageInfo> &images)
{
    // The progress dialog comes up with the first download, or once the pass
    // takes longer than the interval: a pass over an unchanged cache ends
    // before a window would be worth showing. Once up, it is brought up to
    // date a few times a second, since each update runs its event loop.
    std::unique_ptr<QProgressDialog> progress;
    m_cancelled = false;
    QElapsedTimer pass;
    pass.start();
    QElapsedTimer shown;
    const QString products = m_imagesFolder + QLatin1Char('/') + kImagesProducts + QLatin1Char('/');
    const QString cashiers = m_imagesFolder + QLatin1Char('/') + kImagesCashiers + QLatin1Char('/');
    for (int i = 0; i < images.size(); ++i) {
        const QPosImageInfo &image = images.at(i);
        emit updating(i, image.name);
        if (m_cancelled || (progress && progress->wasCanceled()))
            break;
        const QFileInfo file((image.subdir == kImagesProducts ? products : cashiers) + image.name
            + QStringLiteral(".png"));
        // Names the cache does not take count as cached: nothing to fetch.
        const bool cached = !isCachedImage(image.name, image.subdir)
            || (file.size() == image.size && file.exists());
        if (!progress && (!cached || pass.elapsed() >= kProgressIntervalMs)) {
            progress = std::make_unique<QProgressDialog>(
                tr("Updating images..."), tr("Cancel"), 0, images.size());
            progress->setMinimumDuration(0);
            progress->setWindowModality(Qt::WindowModal);
            m_progress = progress.get();
        }
        if (progress && (!shown.isValid() || shown.elapsed() >= kProgressIntervalMs)) {
            progress->setValue(i);
            progress->setLabelText(image.name);
            shown.start();
        }
        if (!cached)
            downloadImage(image.name, image.subdir);
    }
    m_progress = nullptr;
    if (progress)
        progress->setValue(images.size());
}

void QPosImagesClient::cancelUpdate()
{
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
    if (!waitForCmd(get.get(), m_services.app().log(), kDownloadTimeoutMs) || !get->isSucceeded())
        return false;
    // The bytes as the server keeps them, so that the cached size matches the
    // listed one and the next update skips the picture.
    const QByteArray &data = get->responseRecord().data;
    if (QImage::fromData(data, "PNG").isNull())
        return false;
    QFile file(imageFilePath(name, subdir));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data) == data.size() && file.flush();
}

void QPosImagesClient::addImage(const QString &defaultName, const QString &defaultSubdir)
{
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
    if (isCachedImage(dialog.imageName(), dialog.category()))
        QFile::remove(imageFilePath(dialog.imageName(), dialog.category()));
    QPrompt::information(nullptr, tr("Remove image"), tr("Image was removed."));
}
