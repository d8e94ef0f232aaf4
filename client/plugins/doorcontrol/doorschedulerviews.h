#pragma once

// The scheduler forms of the doors: the access-control trigger
// ("DoorSchedulerEventConfig": door, card, user, event type, state and
// direction an access event must match, read with DoorGetSchedulerEvent and
// stored with DoorSetSchedulerEvent) and the door action
// ("SchedulerDoorActionConfig": the door, its new mode and, unless the change
// is permanent, the delay and the mode it is released to, read with
// DoorGetSchedulerAction and stored with DoorSetSchedulerAction). The modes
// a door may be released to follow the door menu's rule.
//
// OK stays disabled until the item was read, and a failed store keeps the
// form open (the form base's rules). The trigger keeps a stored door, user,
// type or state the lists lack as an entry of its own; the action's OK stays
// disabled while no door is chosen.
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

class QDoorSchedulerEventConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QDoorSchedulerEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QDoorSchedulerEventConfigView() override;

    void loadItem() override;

public slots:
    void storeEvent();
    void initStatesComboBox();

private:
    QComboBox *m_doorBox = nullptr;
    QLineEdit *m_cardEdit = nullptr;
    QComboBox *m_userBox = nullptr;
    QComboBox *m_typeBox = nullptr;
    QComboBox *m_stateBox = nullptr;
    QComboBox *m_directionBox = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

class QSchedulerDoorActionConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QSchedulerDoorActionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QSchedulerDoorActionConfigView() override;

    void loadItem() override;
    // The modes a door set to `mode` may be released to, in list order.
    static QList<int> releaseModes(int mode);

public slots:
    void storeAction();
    void refreshStateAfterBox(int index);

private:
    void updateOk();

    const QList<int> m_modes {1, 2, 3, 4, 5, 6, 7};
    QComboBox *m_doorBox = nullptr;
    QComboBox *m_stateBox = nullptr;
    QCheckBox *m_persistBox = nullptr;
    QWidget *m_delayWidget = nullptr;
    QSpinBox *m_delaySpinBox = nullptr;
    QComboBox *m_afterBox = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
