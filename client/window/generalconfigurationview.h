#pragma once

// The console's own settings page ("GeneralConfigView"): language, visual
// style, audio output device with a test tone, the quick-access apply delay
// and, when a snapshot service exists, the snapshot folder. Every change
// takes effect at once in the service that keeps it; the page keeps nothing.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLanguageManager;
class QLineEdit;
class QPushButton;
class QStyleManager;
class SnapshotInterface;

class QKivGeneralConfigurationView : public QViewWidget
{
    Q_OBJECT

public:
    QKivGeneralConfigurationView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QKivGeneralConfigurationView() override;

public slots:
    void testAudio();
    void updateDelay(int ms);
    void audioDeviceChanged(int index);
    void quickActionDelayChanged(double seconds);
    void styleChanged(int index);
    void languageChanged(int index);
    void selectSnapshotPath();
    void updateSnapshotPath();

private:
    void setupUi();

    // The door to the audio layer's player, which comes and goes with it.
    KivInterface &m_shell;
    QLanguageManager *m_languages = nullptr;
    QStyleManager *m_styles = nullptr;
    // The quick access manager: its property "delay" (ms), notified by
    // delayChanged(int).
    QObject *m_quickAccess = nullptr;
    SnapshotInterface *m_snapshots = nullptr;

    QComboBox *m_language = nullptr;
    QComboBox *m_style = nullptr;
    QComboBox *m_audio = nullptr;
    QPushButton *m_test = nullptr;
    QCheckBox *m_dxva = nullptr;
    QDoubleSpinBox *m_delay = nullptr;
    QLabel *m_snapshotLabel = nullptr;
    QLineEdit *m_snapshotEdit = nullptr;
    QPushButton *m_snapshotButton = nullptr;
    QLabel *m_info = nullptr;
};
