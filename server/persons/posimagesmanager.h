#pragma once

// The store of point-of-sale pictures: the core plug-in "PosImages" serving
// "object.pos.images" of the owner. PNG files live in the sub-folders
// "cashiers" and "products" of one image folder (the option "pos.imagesPath",
// by default "posImages" below the settings root). No database.
//
// Thread: init, exit and every handler on the core task scheduler.

#include "core/pluginbase.h"

#include <QString>

#include <memory>

class QObjectProxyObserver;
struct IfApp;
struct IfPosAddImage;
struct IfPosDelImage;
struct IfPosGetImage;
struct IfPosGetImageList;

class QPosImagesManager final : public QPluginBase
{
public:
    // The largest image decoded: wider or higher data is refused before any
    // pixel is read.
    static constexpr int kMaxDecodedSide = 8192;
    static constexpr qint64 kMaxDecodedPixels = 32LL * 1024 * 1024;

    explicit QPosImagesManager(const QString &owner);
    ~QPosImagesManager() override;
    QPosImagesManager(const QPosImagesManager &) = delete;
    QPosImagesManager &operator=(const QPosImagesManager &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("PosImages"); }
    // False without an application or without the owner's description.
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void exit() override;

    QString imageFolder() const { return m_folder; }

private:
    void onAdd(int, IfPosAddImage *command);
    void onDel(int, IfPosDelImage *command);
    void onGet(int, IfPosGetImage *command);
    void onList(int, IfPosGetImageList *command);
    static bool isValidRequest(const QString &name, const QString &subdir);

    IfApp *m_app = nullptr;
    const QString m_owner;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    QString m_folder;
};
