#pragma once

// The console's built-in plug-in "Pos", for point of sale: it names itself,
// keeps the shell given to initialize and registers its message group with the
// core's type registry on initialize. It owns the one configuration of the
// POS text over live video, registers the text layer with the shell's video
// display factory (order 31: after the channel text, before PTZ) and the
// page "PosConfigView" that edits the configuration, and the event views
// "PosBrowserView", "PosLiveView" and "PosArchiveView" in the group "Pos",
// and the POS trigger of a scheduler task, "PosSchedulerEventConfig".

#include "client/shell/builtinplugin.h"

#include <QList>
#include <QPair>

#include <memory>

class VideoLayerPosConfig;
class ViewFactoryInterface;
class ViewManagerInterface;

class QKivPluginPos : public QKivBuiltinOwnerPlugin
{
    Q_OBJECT

public:
    static constexpr int kLayerOrder = 31;

    QKivPluginPos(const QString &ownerName, QObject *parent = nullptr);
    ~QKivPluginPos() override;

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    // Withdraws the page; the layer factory stays with the display factory.
    void unregister() override;
    VideoLayerPosConfig *videoLayerConfig() const { return m_videoLayerConfig.get(); }

private:
    void registerPosView(ViewManagerInterface *views, const QString &name, const QString &title,
        ViewFactoryInterface *factory);

    QList<QPair<QString, ViewFactoryInterface *>> m_eventViews; // owned by the view manager
    std::unique_ptr<VideoLayerPosConfig> m_videoLayerConfig;
    ViewFactoryInterface *m_viewFactory = nullptr; // owned by the view manager
    bool m_viewRegistered = false;
};
