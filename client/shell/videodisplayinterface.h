#pragma once

// The video display factory as the shell sees it: the renderer factory and
// the overlay layer factories, which every new display asks for its layers.

#include <QHash>
#include <QString>
#include <QVariant>

class GridLayoutSettingsInterface;
class KivInterface;
class QWidget;
class VideoLayerFactoryInterface;

class VideoRendererFactoryInterface
{
public:
    /** Slot 0. */
    virtual ~VideoRendererFactoryInterface() = default;
};

class VideoDisplayInterface
{
public:
    /** Slot 0. */
    virtual ~VideoDisplayInterface() = default;
};

class VideoDisplayFactoryInterface
{
public:
    /** Slot 0. */
    virtual ~VideoDisplayFactoryInterface() = default;
    /** Slot 1. */
    virtual void setKeepAspectRatio(bool keep) = 0;
    /** Slot 2. */
    virtual bool keepAspectRatio() = 0;
    /** Slot 3: replaces and deletes the previous one; owned from then on. */
    virtual void setRendererFactory(VideoRendererFactoryInterface *factory) = 0;
    /** Slot 4: ignores null; owned from then on; equal orders in arrival order. */
    virtual void addLayerFactory(int order, VideoLayerFactoryInterface *factory) = 0;
    /** Slot 5: a new display, or null. */
    virtual VideoDisplayInterface *createDisplay(KivInterface *shell,
        GridLayoutSettingsInterface *settings, QWidget *widget,
        const QHash<QString, QVariant> &context)
        = 0;
};
