#pragma once

// The forms of the scheduler items that watch or drive one device channel:
// the output, input, video motion, video signal loss and device-unreachable
// events, and the set-output action. Each offers the channels the scheduler
// lists for the item in a combo box and a time in seconds; the output action
// adds "Change permamently", the motion event the motion windows of the
// chosen camera.
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"

#include <QVector>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QXmlComboBox;

// What the six have in common: the channel, the seconds and the two buttons.
class QSchedulerChannelConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

protected:
    QSchedulerChannelConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent, const QString &title,
        const QString &comboLabel, const QString &spinLabel, const QSize &size);
    // Fills the combo box from an item document and selects the channel.
    void showChannels(const QString &document, const QString &selected);
    // A row below the two of the channel and the seconds, above Ok and Cancel.
    void addRow(QWidget *widget);

    QXmlComboBox *m_combo;
    QSpinBox *m_spin;
    QPushButton *m_ok;
    QPushButton *m_cancel;

private:
    class QGridLayout *m_grid;
    int m_nextRow = 2;
};

class QSchedulerOutputEventConfigView : public QSchedulerChannelConfigView
{
    Q_OBJECT
public:
    QSchedulerOutputEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureEvent();
};

class QSchedulerInputEventConfigView : public QSchedulerChannelConfigView
{
    Q_OBJECT
public:
    QSchedulerInputEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureEvent();
};

class QSchedulerVideoNoSignalConfigView : public QSchedulerChannelConfigView
{
    Q_OBJECT
public:
    QSchedulerVideoNoSignalConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureEvent();
};

class QSchedulerNoDeviceConfigView : public QSchedulerChannelConfigView
{
    Q_OBJECT
public:
    QSchedulerNoDeviceConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureEvent();
};

class QSchedulerOutputActionConfigView : public QSchedulerChannelConfigView
{
    Q_OBJECT
public:
    QSchedulerOutputActionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureAction();

private:
    QCheckBox *m_persistent;
};

class QSchedulerVideoMotionConfigView : public QSchedulerChannelConfigView
{
    Q_OBJECT
public:
    static constexpr int kMaxWindows = 32;

    QSchedulerVideoMotionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
    int windowCount() const { return m_windowCount; }
    // The box of window n (1 to 32).
    QCheckBox *windowBox(int n) const { return m_windows.value(n - 1); }
    // The mask of the shown windows whose boxes are checked.
    int windowMask() const;
public slots:
    void configureEvent();
    void videoChannelChanged(const QString &video);

private:
    QVector<QCheckBox *> m_windows;
    int m_windowCount = 0;
    // The camera whose windows are shown; the camera and mask the item had
    // when it was read.
    QString m_shownVideo;
    QString m_loadedVideo;
    int m_loadedMask = 0;
};
