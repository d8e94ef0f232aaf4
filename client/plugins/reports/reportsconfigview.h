#pragma once

#include "client/shell/consoleservices.h"

// The configuration page of the server's reports object: which report types
// the server computes, the time of day of its daily update, an update at
// once, and the status of past computations per report and recorder.
//
// GUI thread only. Every command is waited for modally.

#include "core/ifunknown.h"

#include <QHash>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCheckBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;
struct IfCmd;
struct IfObjectProxy;

class QReportsConfigView : public QWidget
{
    Q_OBJECT

public:
    QReportsConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QReportsConfigView() override;

    QString objectPath() const { return m_objectPath; }

public slots:
    void sendQuery();
    void saveSettings();
    void updateNow();

private:
    void setupUi();
    bool run(IfCmd *command, const QString &failure);
    void loadReportTypes();
    void clearStatus();

    const QConsoleServices m_services;
    QString m_objectPath;
    QIfHolder<IfObjectProxy> m_proxy;
    QListWidget *m_reports = nullptr;
    QTimeEdit *m_hour = nullptr;
    QPushButton *m_update = nullptr;
    QPushButton *m_save = nullptr;
    QTableWidget *m_status = nullptr;
    QSpinBox *m_range = nullptr;
    QCheckBox *m_errors = nullptr;
    QPushButton *m_query = nullptr;
};
