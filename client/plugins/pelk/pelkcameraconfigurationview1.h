#pragma once

// How a video server delivers one camera channel's three streams to the
// console ("PelkCameraConfig1.<channel path>"): the frame-rate level of each
// stream, codec and qualities of stream 3, the speed correction of pan and
// tilt and the names of the camera's PTZ presets, with a live preview of the
// channel in a selectable stream. The settings and preset names are read once,
// at construction; the host's apply() sends the form. Preset names go to the
// channel as they are entered, each in a message of its own.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QDialog>
#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
struct IfVideoChannel;

// The dialog in which a preset number and its name are entered.
class QSetPresetNameDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QSetPresetNameDialog(QWidget *parent = nullptr);

    // The number typed, base 10; -1 unless it is an integer of at least 0.
    int preset() const;
    QString name() const;
    // Edit mode: the number stays as given.
    void setEditMode(bool edit);

    QLineEdit *presetEdit() const { return m_preset; }
    QLineEdit *nameEdit() const { return m_name; }

private:
    QLineEdit *m_preset;
    QLineEdit *m_name;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

class QPelkCameraConfigurationView1 : public QWidget
{
    Q_OBJECT

public:
    QPelkCameraConfigurationView1(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QPelkCameraConfigurationView1() override;

    // The live preview, or null when the view manager made none.
    QWidget *preview() const { return m_preview; }

public slots:
    void applyChanges();
    void addPreset();
    void editPreset(int row);
    void removePreset();
    void insertPreset(int preset, const QString &name);
    void onPanSlider(int value);
    void onTiltSlider(int value);

private:
    void loadSettings();
    bool isServed() const;
    void sendPresetName(int preset, const QString &name);

    const QConsoleServices m_services;
    QWidget *m_preview = nullptr;
    QIfHolder<IfVideoChannel> m_channel;
    QComboBox *m_frameRate1;
    QComboBox *m_frameRate2;
    QComboBox *m_frameRate3;
    QComboBox *m_codec;
    QSpinBox *m_keyQuality;
    QSpinBox *m_deltaQuality;
    QSlider *m_pan;
    QLineEdit *m_panEdit;
    QSlider *m_tilt;
    QLineEdit *m_tiltEdit;
    QTableWidget *m_presets;
    QPushButton *m_addPreset;
    QPushButton *m_removePreset;
    QComboBox *m_stream;
    QWidget *m_videoWidget;
};
