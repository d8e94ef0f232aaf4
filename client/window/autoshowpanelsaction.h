#pragma once

// The checkable action "Auto hide side panels": its state is kept in the local
// settings group "AutoShowPanels" ("autoShow", on by default) and handed to
// every registered operator window that is not locked, also to windows
// registered later.
//
// GUI thread only.

#include <QAction>
#include <QHash>
#include <QVariant>

#include <memory>

class LocalSettingsInterface;
class QConsoleServices;
class QWindowManager;

class QAutoShowPanelsAction : public QAction
{
    Q_OBJECT

public:
    QAutoShowPanelsAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QAutoShowPanelsAction() override;

public slots:
    void setAutoShowPanels(bool on);
    void updateWindows();

private:
    QWindowManager &m_windows;
    std::unique_ptr<LocalSettingsInterface> m_settings;
};
