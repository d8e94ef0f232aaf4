/*
 * Builds a menu of up to three exclusive choice sections and writes a pick straight into the
 * menu's own context data. The constructor fills that data, buildWindowMenu adds the sections that
 * the view type's flags allow, and each group's triggered signal leads to the setter that stores
 * the picked action's data.
 */
#include "client/window/itemcontextmenu.h"

#include "client/shell/archiveinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"

#include <QActionGroup>

QItemContextMenu::QItemContextMenu(const QHash<QString, QVariant> &contextValues,
    const QConsoleServices &services, const QString &itemName, QWidget *parent)
    : QMenu(parent)
    , m_services(services)
    , m_itemName(itemName)
    , m_windows(new QActionGroup(this))
    , m_streams(new QActionGroup(this))
    , m_players(new QActionGroup(this))
{
    setTitle(tr("Advanced properties"));
    // Must precede buildWindowMenu, which reads these values to decide which entries start
    // checked.
    m_context.setOwnValues(contextValues);
    for (QActionGroup *group : {m_windows, m_streams, m_players})
        group->setExclusive(true);
}

bool QItemContextMenu::hasFlag(unsigned flag) const
{
    return m_services.viewManager().hasFlags(m_itemName, flag);
}

// Setting the check mark emits toggled but not triggered, so building the menu never writes to the
// context.
QAction *QItemContextMenu::addChoice(
    QActionGroup *group, const QString &text, const QVariant &data, bool checked)
{
    QAction *action = addAction(text);
    action->setData(data);
    action->setCheckable(true);
    action->setChecked(checked);
    group->addAction(action);
    return action;
}

void QItemContextMenu::buildWindowMenu()
{
    if (hasFlag(8)) {
        // Carries no data: setWindow turns the invalid QVariant into an empty string, the same
        // value that checks this entry.
        QAction *own = addChoice(
            m_windows, tr("Control this window"), QVariant(), m_context.window().isEmpty());
        own->setIcon(m_services.icons().icon(QStringLiteral("window")));
        WindowManagerInterface &windows = m_services.windows();
        for (const QString &name : windows.windows())
            addChoice(m_windows, windows.windowTitle(name), name, m_context.window() == name);
        connect(m_windows, &QActionGroup::triggered, this, &QItemContextMenu::setWindow);
        addSeparator();
    }
    if (hasFlag(16)) {
        const int mode = m_context.archiveMode();
        addChoice(m_streams, tr("Show default stream"), -1, mode == -1);
        addChoice(m_streams, tr("Show live view"), 0, mode == 0);
        addChoice(m_streams, tr("Show archive view"), 1, mode == 1);
        connect(m_streams, &QActionGroup::triggered, this, &QItemContextMenu::setArchiveMode);
        addSeparator();
    }
    if (hasFlag(32)) {
        const int number = m_context.archiveNumber();
        addChoice(m_players, tr("Use default archive player"), -1, number == -1);
        // The archive layer adds the archive and may be absent.
        if (ArchiveInterface *archive = m_services.shell().archive()) {
            // A null player still gets an entry, with an empty text, so that the data stays the
            // player's index. A stored number beyond the list checks nothing: with two players the
            // entries hold -1, 0 and 1, and a stored 3 matches none.
            for (int i = 0; i < archive->playerCount(); ++i) {
                ArchivePlayerInterface *player = archive->player(i);
                addChoice(m_players, player ? player->name() : QString(), i, number == i);
            }
        }
        connect(m_players, &QActionGroup::triggered, this, &QItemContextMenu::setArchiveNumber);
    }
}

void QItemContextMenu::setWindow(QAction *action)
{
    m_context.setWindow(action ? action->data().toString() : QString());
}

void QItemContextMenu::setArchiveMode(QAction *action)
{
    // A null action selects the default, -1, the value that the default entry also carries.
    m_context.setArchiveMode(action ? action->data().toInt() : -1);
}

void QItemContextMenu::setArchiveNumber(QAction *action)
{
    m_context.setArchiveNumber(action ? action->data().toInt() : -1);
}
