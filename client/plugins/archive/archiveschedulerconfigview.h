#pragma once

// The form of the local archive's scheduler record action
// ("ArchiveSchedulerConfig"): the camera, among the channels the local
// archive records, and the post-event recording time in seconds, written to
// the task through the scheduler object. The time field takes decimal
// digits up to 4294967295 only. Without the engine the camera list stays
// empty and, as the item cannot be read, OK stays disabled.
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"
#include "client/shell/consoleservices.h"

class QDialogButtonBox;
class QLineEdit;
class QXmlComboBox;

class QArchiveSchedulerConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QArchiveSchedulerConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QArchiveSchedulerConfigView() override;

    void loadItem() override;

public slots:
    void configureEvent();

private:
    void loadCameras();

    QIfHolder<IfObjectProxy> m_storage;
    QXmlComboBox *m_camera;
    QLineEdit *m_time;
    QDialogButtonBox *m_buttons;
};
