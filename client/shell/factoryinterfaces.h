#pragma once

// The factories through which views, actions and video overlay layers are
// registered by name and created on demand. The managers hold factories only
// through these interfaces and own the ones they accept.
//
// Flags: every view and action factory carries an int of flag bits fixed at
// registration; hasFlags(f) is true when every bit of f is set (so 0 always).

#include <QDomElement>
#include <QHash>
#include <QString>
#include <QVariant>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QAction;
class QObject;
class QWidget;
class VideoDisplayInterfaceEx;
class VideoLayerInterface;

inline bool qHasAllFlags(int own, int asked)
{
    return (own & asked) == asked;
}

class ViewFactoryInterface
{
public:
    /** Slot 0. */
    virtual ~ViewFactoryInterface() = default;
    /** Slot 1. */
    virtual bool hasFlags(int flags) = 0;
    /** Slot 2: the new view (a QViewWidget, or a plain widget such as the log view) or null. */
    virtual QWidget *create(QWidget *parent, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context)
        = 0;
};

class ActionFactoryInterface
{
public:
    /** Slot 0. */
    virtual ~ActionFactoryInterface() = default;
    /** Slot 1. */
    virtual bool hasFlags(int flags) = 0;
    /** Slot 2: a new action for the full name, or null. */
    virtual QAction *create(
        QObject *parent, const QString &name, const QHash<QString, QVariant> &context)
        = 0;
    /** Slot 3: whether the factory publishes items of its own in listings. */
    virtual bool hasItems() = 0;
    /** Slot 4: appends the factory's "item" elements to a category of a listing. */
    virtual void appendItems(QDomElement category) = 0;
};

class VideoLayerFactoryInterface
{
public:
    /** Slot 0. */
    virtual ~VideoLayerFactoryInterface() = default;
    /** Slot 1: a new layer for the display, or null (always null for a null source). */
    virtual VideoLayerInterface *create(
        KivInterface *shell, QWidget *source, VideoDisplayInterfaceEx *display)
        = 0;
};
