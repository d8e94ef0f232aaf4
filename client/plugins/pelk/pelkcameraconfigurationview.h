#pragma once

// The configuration page of one camera channel of a video server
// ("PelkCameraConfig.<channel path>"): the transmission settings, the video
// channel settings and the console's local recording of the camera in three
// tabs under one Apply button of the host, which applies the current tab's
// view. The tab chosen last in any such page is where the next one starts
// (for the life of the process). While the "ServerManager" plug-in asks to
// hide camera configuration the page stays empty and asks for no Apply
// button.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QPelkCameraConfigurationView1;
class QPelkCameraConfigurationView2;
class QTabWidget;

class QPelkCameraConfigurationView : public QWidget
{
    Q_OBJECT

public:
    QPelkCameraConfigurationView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QPelkCameraConfigurationView() override;

    QWidget *localRecording() const { return m_localRecording; }

    // The process-wide remembered tab.
    static int rememberedTab();
    static void setRememberedTab(int index);

signals:
    // Declared for the transmission view's connection; never emitted.
    void apply();

public slots:
    void applyChanges();
    void tabChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QTabWidget *m_tabs;
    QPelkCameraConfigurationView1 *m_view1;
    QPelkCameraConfigurationView2 *m_view2;
    QWidget *m_localRecording = nullptr;
};
