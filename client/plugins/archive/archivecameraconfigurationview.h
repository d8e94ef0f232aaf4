#pragma once

#include "client/shell/consoleservices.h"

// How the local archive engine records one camera channel
// ("ArchiveCameraConfigView.<channel path>"): whether at all, which stream,
// when, the prealarm buffer and whether the camera connection is dropped
// while not recording; with the engine's status text and the buffer's
// statistics. The host (a video server's camera page) calls applyChanges
// when its settings are applied; the form reloads when the engine announces
// a change (LocalArchiveChangedMsg), also one made by another view.
//
// Whether the engine is there is decided once, at construction: without it
// only "Local recording is not available" shows. GUI thread only.

#include "core/corecallback.h"
#include "core/ifobjectproxy.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

class QArchiveCameraConfigurationView : public QWidget
{
    Q_OBJECT

public:
    QArchiveCameraConfigurationView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QArchiveCameraConfigurationView() override;

    QString channel() const { return m_channel; }
    QWidget *form() const { return m_form; }

public slots:
    void applyChanges();
    void radioButtonClicked();

private:
    void updateAvailability();
    void loadConfiguration();
    void loadStatus();
    void onStorageMessage(IfUnknownObject *source, int);

    const QConsoleServices m_services;
    QString m_channel;
    QIfHolder<IfObjectProxy> m_storage;
    QIfHolder<IfObjectProxy> m_statusObject;

    QWidget *m_form;
    QLabel *m_unavailable;
    QCheckBox *m_enable;
    QComboBox *m_stream;
    QRadioButton *m_always;
    QRadioButton *m_recorder;
    QRadioButton *m_scheduler;
    QSpinBox *m_buffer;
    QCheckBox *m_iFrames;
    QCheckBox *m_disconnect;
    QLabel *m_memory;
    QLabel *m_frames;
    QPlainTextEdit *m_status;

    QCoreCallback m_callbacks; // last: cleared before the form goes
};
