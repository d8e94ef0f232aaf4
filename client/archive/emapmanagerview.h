#pragma once

// The view "EmapManagerView" ("E-maps"): the tree of all e-maps, root shown;
// a click shows the clicked e-map in the view's window, and the item of the
// e-map that the window shows is current. It follows every rebuild of the
// e-map tree, keeping the window's e-map current.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

class QXmlTreeWidget;

class QEmapManagerView : public QViewWidget
{
    Q_OBJECT

public:
    QEmapManagerView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QEmapManagerView() override;

    QXmlTreeWidget *treeWidget() const { return m_tree; }

public slots:
    void resetEmapTree();
    void showEmapOnMonitor(const QString &view);
    void onViewChanged(const QString &view);

private:
    const QConsoleServices m_services;
    QXmlTreeWidget *m_tree;
};
