#pragma once

// The factories of the scheduler's action items that act on the console
// (show a layout or a message, set an audio channel, play a sound): the
// scheduler layer's action factory with the shell root as the items' owner.
// The factory serves the item's Set and Get commands.

#include "client/window/catalogue.h"
#include "scheduler/schedulerfactories.h"

#include <QCoreApplication>

class QKiv;

template <class Item, class SetCmd, class GetCmd>
using QGuiSchedulerActionFactory = QSchedulerActionFactory1<QKiv, Item, SetCmd, GetCmd>;

// The catalogue binding of one row: a factory with the row's text
// (translated), icon and configuration view.
template <class Item, class SetCmd, class GetCmd>
std::function<IfSchedulerActionFactory *(QKiv *, const QSchedulerActionRow &)>
bindGuiSchedulerAction()
{
    return [](QKiv *shell, const QSchedulerActionRow &row) -> IfSchedulerActionFactory * {
        return new QGuiSchedulerActionFactory<Item, SetCmd, GetCmd>(shell,
            QCoreApplication::translate("QShellCatalogue", row.text), QString::fromLatin1(row.icon),
            QString::fromLatin1(row.configView));
    };
}
