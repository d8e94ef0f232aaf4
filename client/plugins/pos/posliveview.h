#pragma once

// The live receipt of the POS terminal that the current camera films: the
// POS channel of the recorder with the camera's number. It lists the events
// the channel still holds and then every PosEventNotify of it as a receipt
// line, with gap rows around each receipt, at most 100 rows; the selected
// line shows its product's or cashier's picture from the local cache.
//
// Made by "PosLiveView" with the server connection's name. GUI thread
// only: the channel's notifications come through the shell's GUI tasks.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"
#include "poschannel/poschannel.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCoreCallback;
class QLabel;
class QPosImagesClient;
class QTableWidget;
struct IfMsgBase;
struct IfPosChannel;
struct QPosEvent;

class QPosLiveView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxRows = 100;

    QPosLiveView(const QString &connectionName, const QConsoleServices &services,
        const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent = nullptr);
    ~QPosLiveView() override;

    void addEvent(const QPosEvent &event);
    QPosImagesClient *imagesClient() const { return m_images; }
    bool isFollowing() const { return m_channel != nullptr; }

public slots:
    void updateVideoChannel();
    void setPosImage();
    void showContextMenu(const QPoint &pos);

private:
    void onNotify(IfMsgBase *message);
    void addGapRow();
    void fitColumns();

    const QConsoleServices m_services;
    QIfHolder<IfPosChannel> m_channel;
    std::unique_ptr<QCoreCallback> m_callbacks;
    QPosImagesClient *m_images = nullptr;
    QLabel *m_posNameLabel = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_imageLabel = nullptr;
};
