#pragma once

// The view "LayoutsToolBar": a one-line bar for the top of a live window. A
// combo box chooses the current recorder (and follows the current device
// chosen elsewhere), a tool bar offers one button per layout of that
// recorder, and for the maker's recorders ("pelk.") the recorder's tool area
// stands beside them.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"
#include "core/corecallback.h"

class IfUnknownObject;
class QHBoxLayout;
class QToolBar;
class QXmlComboBox;
struct IfDvrController;

class QLayoutActionsToolBar : public QViewWidget
{
    Q_OBJECT

public:
    QLayoutActionsToolBar(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QLayoutActionsToolBar() override;

    QToolBar *toolBar() const { return m_toolBar; }
    QWidget *toolArea() const { return m_toolArea; }

public slots:
    void refreshActions();
    void onLayoutsChanged(QString device);
    void refreshDvrs();
    void refreshLayouts();
    void changeCurrentDevice(QString device);
    void onDeviceChanged();

private:
    void onDvrListChanged(IfUnknownObject *, int);
    QString currentDevice() const;

    const QConsoleServices m_services;
    QXmlComboBox *m_combo;
    QHBoxLayout *m_mainLayout;
    QHBoxLayout *m_headerLayout;
    QToolBar *m_toolBar = nullptr;
    QWidget *m_toolArea = nullptr;
    QCoreCallback m_callbacks;
    IfDvrController *m_recorders = nullptr;
};
