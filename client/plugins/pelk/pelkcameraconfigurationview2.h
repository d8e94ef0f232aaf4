#pragma once

// The settings a video server keeps for one camera's video channel
// ("PelkCameraConfig2.<channel path>"): connection, name, picture values,
// analog monitor output, watermark and the primary (recording) and secondary
// (preview) streams with the primary stream's encoding. The first showing
// asks the channel for its capabilities and then for its settings, and shows
// only the controls the channel supports; until a reading succeeds the form
// and the preview stay hidden and every showing reads again. applyChanges
// (called by the tab view) sends the form.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QPelkGetVideoChannelInfo;
class QPelkGetVideoChannelSettings;
struct IfVideoChannel;
struct QPelkVideoChannelInfo;
struct QPelkVideoChannelSettings;

class QPelkCameraConfigurationView2 : public QWidget
{
    Q_OBJECT

public:
    QPelkCameraConfigurationView2(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QPelkCameraConfigurationView2() override;

    bool isRead() const { return m_read; }
    QWidget *preview() const { return m_preview; }

    void readChannelSettings();
    void showCapabilities(const QPelkVideoChannelInfo &info);
    void showSettings(const QPelkVideoChannelSettings &settings);
    QPelkVideoChannelSettings formSettings() const;

public slots:
    void applyChanges();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Form;

    bool m_read = false;
    const QConsoleServices m_services;
    QWidget *m_preview = nullptr;
    QIfHolder<IfVideoChannel> m_channel;
    QIfHolder<QPelkGetVideoChannelInfo> m_infoCommand;
    QIfHolder<QPelkGetVideoChannelSettings> m_settingsCommand;
    std::unique_ptr<Form> m_form;
};
