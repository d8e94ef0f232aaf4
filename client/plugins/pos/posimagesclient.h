#pragma once

// The console's side of the server's store of product and cashier pictures
// ("object.pos.images" of the server connection): a local cache folder that
// the POS views read pictures from by name and category, and the three
// operations of their context menus: update the cache from the server, add a
// picture, remove a picture.
//
// The cache folder is the option "pos.imagesPath" (default
// "<home>/<application name>/posImages"), read at construction; a picture
// is cached as "<folder>/<category>/<name>.png". Only the categories
// "products" and "cashiers" are mirrored, and only names that the server
// itself accepts (not empty, ".", ".."; no "/", "\" or ":"), so that a name
// from the server's list never leaves its category's folder.
//
// GUI thread only; every operation runs to its end inside the call (the
// commands are waited for in the console's command dialogs).

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class KivInterface;
class QProgressDialog;
struct IfObjectProxy;
struct QPosImageInfo;

class QPosImagesClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDownloadTimeoutMs = 5000;
    static constexpr int kProgressIntervalMs = 100;

    QPosImagesClient(
        const QString &connectionName, const QConsoleServices &services, QObject *parent = nullptr);
    ~QPosImagesClient() override;

    QString imagesFolder() const { return m_imagesFolder; }
    // "%1/%2/%3.png" of the folder, the category and the name: no check.
    QString imageFilePath(const QString &name, const QString &subdir) const;
    // The tool tip's picture of the file: "<img src='URL' width='128'
    // height='128'/>". The file's name comes from receipt text, so its URL
    // is percent-encoded (also "'") and HTML-escaped: it ends no attribute
    // and adds no markup.
    static QString imageTag(const QString &path);
    // "products" and "cashiers" with a name the server accepts.
    static bool isCachedImage(const QString &name, const QString &subdir);

    // The steps of updateImages: the cached pictures the list no longer
    // names go, then the missing and changed ones are fetched, one by one.
    void removeObsoleteImages(const QList<QPosImageInfo> &images);
    void downloadImages(const QList<QPosImageInfo> &images);
    bool downloadImage(const QString &name, const QString &subdir);

public slots:
    void updateImages();
    void addImage(const QString &defaultName, const QString &defaultSubdir);
    void removeImage(const QString &defaultName, const QString &defaultSubdir);
    // Cancels an update under way (as its dialog's Cancel button does).
    void cancelUpdate();

signals:
    // Before each picture that an update looks at (index in the list).
    void updating(int index, const QString &name);

private:
    // The plain files "*.png" of the two category folders, by file name,
    // with their sizes.
    struct CachedFiles
    {
        QHash<QString, qint64> products;
        QHash<QString, qint64> cashiers;
        QHash<QString, qint64> &of(const QString &subdir);
    };
    CachedFiles cachedFiles() const;
    void removeObsoleteImages(const QList<QPosImageInfo> &images, CachedFiles &files);
    void downloadImages(const QList<QPosImageInfo> &images, CachedFiles &files);

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    QString m_imagesFolder;
    QProgressDialog *m_progress = nullptr;
    bool m_cancelled = false;
};
