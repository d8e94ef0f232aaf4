#pragma once

// The forms of the date range, the weekly time table, the recall of one or of
// two PTZ presets and the start of a program.
//
// Program arguments are shown joined with blanks; an argument that holds a
// blank or a double quote is shown in double quotes, and the typed text is
// split as a command line is: at blanks, double quotes grouping (a doubled
// quote inside quotes is one quote), empty parts skipped.
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"

#include <QStringList>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeTableWidget;
class QToolButton;
class QXmlComboBox;

// Ok and Cancel of the five.
class QSchedulerFormBase : public QSchedulerItemConfigView
{
    Q_OBJECT
protected:
    QSchedulerFormBase(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent, const QString &title);
    // The row of the two buttons, at the end of the layout.
    class QHBoxLayout *buttonRow();

    QPushButton *m_ok;
    QPushButton *m_cancel;
};

class QSchedulerDatesEventConfigView : public QSchedulerFormBase
{
    Q_OBJECT
public:
    QSchedulerDatesEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureEvent();
    void startDateChanged(const QDate &date);

private:
    QDateEdit *m_begin;
    QDateEdit *m_end;
};

class QSchedulerTimeTableEventConfigView : public QSchedulerFormBase
{
    Q_OBJECT
public:
    QSchedulerTimeTableEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureEvent();

private:
    QLineEdit *m_title;
    QTimeTableWidget *m_draw;
};

class QSchedulerPtzPresetActionConfigView : public QSchedulerFormBase
{
    Q_OBJECT
public:
    QSchedulerPtzPresetActionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
    QLineEdit *presetEdit() const { return m_preset; }
public slots:
    void configureAction();

private:
    QXmlComboBox *m_combo;
    QLineEdit *m_preset;
    QSpinBox *m_spin;
};

class QSchedulerPtzPresetsActionConfigView : public QSchedulerFormBase
{
    Q_OBJECT
public:
    QSchedulerPtzPresetsActionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;
public slots:
    void configureAction();

private:
    QXmlComboBox *m_combo;
    QLineEdit *m_preset1;
    QLineEdit *m_preset2;
    QSpinBox *m_spin;
};

class QSchedulerStartProgramActionConfigView : public QSchedulerFormBase
{
    Q_OBJECT
public:
    QSchedulerStartProgramActionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    void loadItem() override;

    static QStringList splitArguments(const QString &text);
    static QString joinArguments(const QStringList &arguments);
public slots:
    void configureAction();
    void insertProgramParam();
    void insertArgParam();

private:
    void insertParam(QLineEdit *edit);

    QLineEdit *m_program;
    QLineEdit *m_args;
    QToolButton *m_programParam;
    QToolButton *m_argParam;
};
