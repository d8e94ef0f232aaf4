#pragma once

// The advanced properties of one item of a layout (a cell): which window it
// controls, which stream it shows and which archive player it uses. The menu
// edits a copy of the item's context values; the caller reads them back with
// contextValues after the menu has closed.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"

#include <QHash>
#include <QMenu>
#include <QString>
#include <QVariant>

class QActionGroup;

class QItemContextMenu : public QMenu
{
    Q_OBJECT

public:
    QItemContextMenu(const QHash<QString, QVariant> &contextValues,
        const QConsoleServices &services, const QString &itemName, QWidget *parent);

    // The window, stream and archive-player sections that the item's view
    // type offers; the caller adds its own actions first.
    void buildWindowMenu();
    QHash<QString, QVariant> contextValues() const { return m_context.ownValues(); }

public slots:
    void setWindow(QAction *action);
    void setArchiveMode(QAction *action);
    void setArchiveNumber(QAction *action);

private:
    bool hasFlag(unsigned flag) const;
    QAction *addChoice(
        QActionGroup *group, const QString &text, const QVariant &data, bool checked);

    const QConsoleServices m_services;
    const QString m_itemName;
    QContextData m_context;
    QActionGroup *m_windows;
    QActionGroup *m_streams;
    QActionGroup *m_players;
};
