#pragma once

// The video-analytics events of the shell's current device as they happen:
// a row for every event that starts on the device's "object.vca", its end
// time filled in when it ends, the newest 100 rows kept. The recorder's
// event type names come from one VcaGetInfo per device, asked when the view
// is (or next becomes) visible.
//
// Made by "VcaLiveView". GUI thread only: the object's messages come
// through the shell's GUI tasks.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"
#include "core/ifdeviceinfo.h"
#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCoreCallback;
class QTreeWidget;
class QTreeWidgetItem;
struct IfMsgBase;
struct QVcaEvent;

class QVcaLiveView : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        TypeColumn = 0,
        RuleColumn = 1,
        ZoneColumn = 2,
        ClassColumn = 3,
        SourceColumn = 4,
        StartColumn = 5,
        EndColumn = 6,
        ColumnCount = 7
    };
    static constexpr int kMaxRows = 100;
    // The Type column's role that keeps the event's type id, so that rows
    // made before the type names arrived get theirs when they come.
    static constexpr int TypeIdRole = Qt::UserRole + 1;

    QVcaLiveView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent = nullptr);
    ~QVcaLiveView() override;

    // One event as a notification brings it: a start adds a row, an end
    // (time1 0) finishes the newest open row of the event or adds one.
    void handleEvent(const QVcaEvent &event);
    QString cameraName(int source) const;
    bool infoAsked() const { return m_infoAsked; }
    bool isBound() const { return m_proxy != nullptr; }
    QTreeWidget *treeWidget() const { return m_treeWidget; }

public slots:
    void connectEventsCallback();
    void showCameraForEvent(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadInfo();
    void onMessage(IfMsgBase *message, int);
    void addRow(const QVcaEvent &event);
    void finishRow(const QVcaEvent &event);

    const QConsoleServices m_services;
    QContextData m_context;
    QIfHolder<IfDeviceInfo> m_device;
    QIfHolder<IfObjectProxy> m_proxy;
    QHash<QString, QString> m_typeNames;
    bool m_infoAsked = true;
    bool m_scrollPending = false;
    QTreeWidget *m_treeWidget = nullptr;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
