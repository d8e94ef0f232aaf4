#pragma once

// The shell's own views, actions, GUI scheduler actions and video overlay
// layers as data, in registration order (also the order of the entries
// within a category). A row is registered once a factory is bound to its
// name: the bindings name the rows whose classes exist; names without a
// binding are simply not registered. Rows marked e-map only are registered
// only when the option kiv.emap is true.

#include <QHash>
#include <QString>
#include <QVector>

#include <functional>

class ActionFactoryInterface;
class ActionManagerInterface;
class KivInterface;
class QKiv;
class VideoDisplayFactoryInterface;
class VideoLayerFactoryInterface;
class VideoRendererFactoryInterface;
class ViewFactoryInterface;
class ViewManagerInterface;
struct IfSchedulerActionFactory;
struct IfSchedulerItemFactory;

struct QCatalogueRow
{
    const char *name;
    const char *category; // empty: no catalogue entry
    const char *text; // translated at registration
    const char *icon;
    int flags;
    bool emapOnly;
};

struct QSchedulerActionRow
{
    const char *name;
    const char *text;
    const char *icon;
    const char *configView;
};

struct QVideoLayerRow
{
    int order;
    const char *layerClass;
};

namespace QShellCatalogue {

const QVector<QCatalogueRow> &viewRows();
const QVector<QCatalogueRow> &actionRows();
const QVector<QSchedulerActionRow> &schedulerActionRows();
const QVector<QVideoLayerRow> &videoLayerRows();

struct Bindings
{
    // By row name: a new factory for the shell with the row's flags.
    QHash<QString, std::function<ViewFactoryInterface *(KivInterface *, int)>> views;
    QHash<QString, std::function<ActionFactoryInterface *(KivInterface *, int)>> actions;
    // By row name: a new factory of the shell with the row's text, icon and view.
    QHash<QString, std::function<IfSchedulerActionFactory *(QKiv *, const QSchedulerActionRow &)>>
        schedulerActions;
    // By layer class.
    QHash<QString, std::function<VideoLayerFactoryInterface *()>> layers;
    // The video displays' renderer factory; none while no layer binds one.
    std::function<VideoRendererFactoryInterface *()> renderer;
};

// The rows whose classes exist in the console so far.
Bindings shellBindings();

// Each registers the bound rows of its table in order; a refused factory is
// deleted. registerSchedulerActions first adds the category "gui";
// registerVideoLayers first sets the bound renderer factory.
void registerSchedulerActions(IfSchedulerItemFactory *factory, QKiv *shell, const Bindings &b);
void registerViews(ViewManagerInterface *views, KivInterface *shell, bool emap, const Bindings &b);
void registerActions(
    ActionManagerInterface *actions, KivInterface *shell, bool emap, const Bindings &b);
void registerVideoLayers(VideoDisplayFactoryInterface *display, const Bindings &b);

} // namespace QShellCatalogue
