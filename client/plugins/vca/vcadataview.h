#pragma once

// The search of the video-analytics events that one recorder stored: a time
// range with presets, the recorder's cameras, rules, zones, object classes
// and event types as check lists (rules, zones and classes only of the
// checked cameras), sent to the recorder's "object.vca" as VcaQuery with
// limit 500 and listed with their durations. Searches are saved by name in
// the global settings group "vcaSearches"; the results export to CSV, are
// marked on the time bar of the context's archive player, seek it, show
// their camera live and (in administrator mode) drag their camera onto a
// video tile.
//
// Made by "VcaDataView": a view name that goes on after its first "." with
// the object path of a device ("object.vca..D") stays on D, the bare name
// follows the shell's current device.
//
// GUI thread only; commands are waited for in the command dialog.

#include "client/widgets/eventbrowser.h"
#include "client/widgets/savedsearchbox.h"
#include "core/ifdeviceinfo.h"
#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"
#include "messages/vca_messages/vcarecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QTreeWidgetItem>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QMimeData;
class QPushButton;
class QTreeWidget;
enum class QTimePreset;

// A result row: sorts an ongoing event's empty end after every finished one.
class QVcaEventItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
};

class QVcaDataView : public QEventBrowser
{
    Q_OBJECT

public:
    enum Column {
        StartColumn = 0,
        DurationColumn = 1,
        SourceTypeColumn = 2,
        CameraColumn = 3,
        RuleColumn = 4,
        ZoneColumn = 5,
        ClassColumn = 6,
        TypeColumn = 7,
        RectColumn = 8,
        DirectionColumn = 9,
        SpeedColumn = 10,
        EndColumn = 11,
        ColumnCount = 12
    };
    static constexpr qint32 kLimit = 500;

    QVcaDataView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent = nullptr);
    ~QVcaDataView() override;

    // "ongoing ..." while time2 is 0, empty for time1 == time2, else the
    // days, hours, minutes and seconds.
    static QString durationText(qint64 time1, qint64 time2);
    // The cameras (source numbers) of an item's sources bytes.
    static QSet<int> itemCameras(const QByteArray &sources);

    // The request of the form, limit 500.
    QVcaQueryReq buildRequest() const;
    // The configuration's lists (the answer of VcaGetInfo).
    void setInfo(const QVcaGetInfoRes &info);
    // The rows of a search's answer: fill, sort, widen.
    void showEvents(const QList<QVcaEvent> &events);
    void fillRow(QTreeWidgetItem *item, const QVcaEvent &event) const;
    QString cameraLabel(int source) const;
    void applyTimePreset(QTimePreset preset, const QDateTime &now);
    // A press on the cell: in administrator mode the row's camera becomes
    // the shell's current video channel; the data to drag for a press on the
    // camera cell, else null.
    QMimeData *dragMimeData(QTreeWidgetItem *item, int column);
    QList<QVcaQueryReq> savedRequests() const;
    QString device() const { return m_deviceName; }
    bool isLoaded() const { return m_loaded; }

    QTreeWidget *treeWidget() const { return m_treeWidget; }

public slots:
    void sendQuery();
    void exportCSV();
    void setupVcaDataWidgets();
    void typesContextMenu(const QPoint &pos);
    void rulesContextMenu(const QPoint &pos);
    void zonesContextMenu(const QPoint &pos);
    void classesContextMenu(const QPoint &pos);
    void sourcesContextMenu(const QPoint &pos);
    void doubleClicked(QTreeWidgetItem *item, int column);
    void startDrag(QTreeWidgetItem *item, int column);
    void showTableContextMenu(const QPoint &pos);
    void sourcesChanged();
    void configMenu();
    void advancedSearch();
    void detailedView();
    void currentDeviceChanged();

protected:
    void showEvent(QShowEvent *event) override;
    QByteArray savedRequest() const override;
    void applyRequest(const QByteArray &bytes) override;

private:
    void buildForm();
    void setDevice(const QString &name);
    void fillCameras();
    void loadInfo();
    void widenColumns();
    void markEvents(const QList<QVcaEvent> &events);
    void showCamera(int source);

    QString m_deviceName;
    QIfHolder<IfDeviceInfo> m_device;
    QIfHolder<IfObjectProxy> m_proxy;
    QHash<QString, QString> m_typeNames;
    QList<QVcaConfigItem> m_rules;
    QList<QVcaConfigItem> m_zones;
    QList<QVcaConfigItem> m_classes;
    QHash<qint32, QString> m_cameraLabels;
    bool m_loaded = false;
    bool m_shownOnce = false;

    QPushButton *m_hideButton = nullptr;
    QSavedSearchBox *m_requestBox = nullptr;
    QPushButton *m_configButton = nullptr;
    QDateTimeEdit *m_beginDateTimeEdit = nullptr;
    QDateTimeEdit *m_endDateTimeEdit = nullptr;
    QPushButton *m_timeButton = nullptr;
    QPushButton *m_queryButton = nullptr;
    QWidget *m_headerWidget = nullptr;
    QListWidget *m_sourcesWidget = nullptr;
    QListWidget *m_rulesWidget = nullptr;
    QListWidget *m_zonesWidget = nullptr;
    QListWidget *m_classesWidget = nullptr;
    QListWidget *m_typesWidget = nullptr;
    QTreeWidget *m_treeWidget = nullptr;
    QLabel *m_infoLabel = nullptr;
};
