#pragma once

// Registering a view type's factory with the view manager, as every feature
// plug-in does when it is initialised: the manager owns a factory it takes,
// and one it refuses (its name is taken, for instance by an earlier
// initialisation, or its category does not exist) stays the caller's and is
// deleted here.
//
// GUI thread only.

#include "client/shell/shellfactories.h"

#include <QString>

class KivInterface;
class ViewFactoryInterface;
class ViewManagerInterface;

// Registers the factory under the name with its catalogue entry (an empty
// category: none); true when the manager took it, false (the factory
// deleted) when it refused it.
bool qRegisterView(ViewManagerInterface &views, const QString &name, const QString &category,
    const QString &text, const QString &icon, ViewFactoryInterface *factory);

// The same without a catalogue entry: a page or form that other views open
// by name.
bool qRegisterView(ViewManagerInterface &views, const QString &name, ViewFactoryInterface *factory);

// A page of the view type, made by QGenericViewFactory with no flags,
// registered without a catalogue entry.
template <class View>
bool qRegisterPage(ViewManagerInterface &views, KivInterface *shell, const QString &name)
{
    return qRegisterView(views, name, new QGenericViewFactory<View>(shell, 0));
}
