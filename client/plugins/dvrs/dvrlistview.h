#pragma once

// The console's table of the server's recorders ("DVR states"): one row per
// recorder of the group chosen in the combo box, with its address, ports,
// type, report interval, online state, last alarm and the figures of its last
// status report. Everything comes from the recorder controller, which tells
// the view when the list or a recorder changed. The visible columns are kept
// in the local settings group's "visibleColumns"; the table exports to CSV;
// a recorder's pending alarm is confirmed from its row's menu.
//
// QDvrListColumnDialog chooses the visible columns of a table by title.
//
// GUI thread only; the controller outlives the view.

#include "client/shell/consoleservices.h"
#include <QBitArray>
#include <QDialog>
#include <QDomDocument>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCoreCallback;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QXmlComboBox;
struct IfDvrController;
struct IfMsgBase;
struct QDvrInfo;

class QDvrListColumnDialog : public QDialog
{
    Q_OBJECT

public:
    QDvrListColumnDialog(
        const QBitArray &visibleColumns, const QStringList &titles, QWidget *parent = nullptr);

    QBitArray visibleColumns() const { return m_visible; }

public slots:
    void accept() override;

private:
    QListWidget *m_listWidget = nullptr;
    QBitArray m_visible;
};

class QDvrListView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 15;

    QDvrListView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent = nullptr);
    ~QDvrListView() override;

    // "%1 days %2 hours", "%1 hours %2 mins" or "%1 mins" of minutes.
    static QString durationText(qint32 minutes);
    // The texts of a recorder's last report: application uptime, system
    // uptime, record time, record size and record space used; empty for a
    // figure the report does not give (all of them while no report came or
    // for a report that cannot be read).
    static QStringList reportTexts(const QString &reportData);

    LocalSettingsInterface *settings() const { return m_settings; }
    // Runs "DvrConfirmAlarm" for the recorder; whether it succeeded.
    bool confirmAlarm(const QString &dvrId);
    bool hasAlarm(const QString &dvrId) const;

public slots:
    void currentGroupChanged(const QString &group);
    void chooseColumns();
    void exportToCSV();
    void showContextMenu(const QPoint &pos);

protected:
    // Sizes the group combo to its contents on the first show.
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    void reloadTree();
    void onDvrChanged(IfMsgBase *message, int code);
    void fillList(const QStringList &ids);
    void updateItem(QTreeWidgetItem *item, const QDvrInfo &info);

    const QConsoleServices m_services;
    LocalSettingsInterface *m_settings = nullptr;
    IfDvrController *m_controller = nullptr;
    QDomDocument m_tree;
    QXmlComboBox *m_groupComboBox = nullptr;
    QPushButton *m_columnsButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    QTreeWidget *m_dvrTreeWidget = nullptr;
    bool m_sized = false;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
