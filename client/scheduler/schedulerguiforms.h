#pragma once

// The forms of the console's own scheduler actions (schedulerguiactions.h):
// show a layout, show a message, set the audio channel, play a sound. Each
// reads its item with the item's Get command when loaded and stores it with
// the Set command on Ok (pressed); the base keeps the form open after a
// failed Set.
//
// GUI thread only.

#include "client/scheduler/schedulerforms.h"

class QPlainTextEdit;

class QSchedulerLayoutActionConfigView : public QSchedulerFormBase
{
    Q_OBJECT
public:
    // Offers the shell's windows and the grid layout manager's layouts.
    QSchedulerLayoutActionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureAction();

private:
    QXmlComboBox *m_monitor;
    QXmlComboBox *m_layout;
};

class QSchedulerMessageActionConfigView : public QSchedulerFormBase
{
    Q_OBJECT
public:
    // Offers the actions of every category of the action manager.
    QSchedulerMessageActionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureAction();
    // Inserts the parameter chosen in the parameter dialog at the cursor.
    void insertMessageParam();

private:
    QPlainTextEdit *m_message;
    QToolButton *m_param;
    QXmlComboBox *m_combo;
};

class QSchedulerAudioActionConfigView : public QSchedulerFormBase
{
    Q_OBJECT
public:
    // The channels come with the item from the scheduler that runs it.
    QSchedulerAudioActionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureAction();

private:
    QXmlComboBox *m_combo;
};

class QSchedulerPlaySoundActionConfigView : public QSchedulerFormBase
{
    Q_OBJECT
public:
    QSchedulerPlaySoundActionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureAction();
    // Asks for a WAV file, starting in the home folder; cancelled keeps the path.
    void getFilePath();

private:
    QLineEdit *m_path;
    QToolButton *m_open;
};
