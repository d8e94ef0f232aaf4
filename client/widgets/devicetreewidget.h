#pragma once

// The channels of one device as an XML item tree, with the action the shell's
// action manager makes for every listed object: the item shows the action's
// icon, a double click triggers it, and with two columns the second shows the
// key the object answers to in the current input context. An object listed
// twice has one action, shared by its items.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"
#include "client/widgets/xmltreewidget.h"

#include <QHash>
#include <QPointer>

class ActionShortcutManagerInterface;
class QAction;
struct IfDeviceInfo;

class QDeviceTreeWidget : public QXmlTreeWidget
{
    Q_OBJECT

public:
    QDeviceTreeWidget(QWidget *parent, const QConsoleServices &services,
        const QHash<QString, QVariant> &context = QHash<QString, QVariant>());
    ~QDeviceTreeWidget() override;

    // New base values; existing actions are made anew for them.
    void setContext(const QHash<QString, QVariant> &context);
    // Lists the device's channels for the context's mode (live, archive or
    // both) and the archive number; a null device empties the tree.
    void setDevice(IfDeviceInfo *device, int archive);

    // The tree's action for the object, null without one.
    QAction *actionFor(const QString &object) const;
    int actionCount() const { return m_actions.size(); }

public slots:
    void refreshIcons();
    void refreshShortcuts();
    void actionChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Makes the action of every listed object anew; the old ones are deleted.
    void createActions();

private:
    void deleteActions();
    ActionShortcutManagerInterface *shortcutManager() const;

    const QConsoleServices m_services;
    QContextData m_context;
    QHash<QString, QPointer<QAction>> m_actions;
    QPointer<QObject> m_shortcuts;
};
