#pragma once

// The scheduler form of a video-analytics trigger ("VcaSchedulerEventConfig"):
// the device, camera, event type, rule, zone and object class an event must
// match and the longest duration of a single rule, read with
// VcaGetSchedulerEvent (which also lists the devices and, for the device to
// describe, its types, rules, zones and classes) and stored with
// VcaSetSchedulerEvent. Rules, zones and classes are offered only for the
// chosen camera; "All" is stored as an empty name.
//
// OK stays disabled until the trigger was read, and a failed store keeps the
// form open (the form base's rules). While the stored device is chosen, a
// stored rule, zone or class the lists lack is kept as an entry of its own;
// the duration goes back as read (in milliseconds) until it is changed.
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"
#include "client/shell/consoleservices.h"
#include "messages/vca_messages/vcarecords.h"

#include <QList>

class QComboBox;
class QDialogButtonBox;
class QSpinBox;

class QVcaSchedulerEventConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QVcaSchedulerEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QVcaSchedulerEventConfigView() override;

    void loadItem() override;
    // Whether an item of those sources applies to the camera (-1: every one).
    static bool appliesToCamera(const QByteArray &sources, int camera);

public slots:
    void storeEvent();
    void loadRules();
    void sourceChanged(int value);

private:
    void fillFiltered(QComboBox *box, const QList<QVcaConfigItem> &items, const QString &current,
        bool keepUnlisted);

    QList<QVcaConfigItem> m_rules;
    QList<QVcaConfigItem> m_zones;
    QList<QVcaConfigItem> m_classes;
    QString m_storedDevice;
    qint64 m_storedMaxDuration = 0;
    bool m_durationChanged = true;

    QComboBox *m_deviceBox = nullptr;
    QSpinBox *m_sourceSpinBox = nullptr;
    QComboBox *m_typeBox = nullptr;
    QComboBox *m_ruleBox = nullptr;
    QComboBox *m_zoneBox = nullptr;
    QComboBox *m_classBox = nullptr;
    QSpinBox *m_maxDurationSpinBox = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
