#pragma once

// A video display without OpenGL for the layers' event, menu and geometry
// tests: fixed view rectangles, names, camera proxies and fisheye flags set
// by the test, the grid settings given, and a clock the test advances. No
// renderer unless a test sets one: without it the layers draw nothing.

#include "client/shell/videodisplayinterface.h"
#include "media/ifchannels.h"

#include <QRecursiveMutex>
#include <QVector>

namespace tolmarc::test {

class QFakeDisplay : public VideoDisplayInterfaceEx
{
public:
    struct View
    {
        QRect rect;
        QString name;
        IfVideoChannel *channel = nullptr; // not owned
        bool fisheye = false;
        bool archive = false;
        int streams = 3;
        int ptz = 0;
    };

    explicit QFakeDisplay(GridLayoutSettingsInterface *settings)
        : m_settings(settings)
    { }

    QVector<View> views;
    QList<VideoLayerInterface *> layers;
    qint64 clock = 0;
    int context = 0;
    bool admin = false;
    QSize displaySize {800, 600};
    // For the OpenGL tests; none here.
    VideoRendererGlInterface *glRenderer = nullptr;

    bool start() override { return true; }
    void resize(const QSize &) override { }
    bool event(QEvent *event) override
    {
        for (int i = layers.size() - 1; i >= 0; --i)
            if (layers[i]->handleEvent(event))
                return true;
        return false;
    }
    QList<QRect> viewRects() override
    {
        QList<QRect> rects;
        for (const View &view : qAsConst(views))
            rects.append(view.rect);
        return rects;
    }
    QList<QAction *> contextActions(const QPoint &point, int view) override
    {
        QList<QAction *> actions;
        for (VideoLayerInterface *layer : qAsConst(layers))
            actions += layer->contextActions(point, view);
        return actions;
    }
    QNotify *gridChangedNotify() override { return nullptr; }
    QNotify *resizedNotify() override { return nullptr; }
    bool isGuiThread() override { return true; }
    bool isVideoThread() override { return true; }
    int layerCount() override { return layers.size(); }
    VideoLayerInterface *layer(int index) override { return layers.value(index); }
    VideoRendererGlInterface *renderer() override { return glRenderer; }
    GridLayoutSettingsInterface *gridLayoutSettings() override { return m_settings; }
    qint64 *animationClock() override { return &clock; }
    QRecursiveMutex *mutex() override { return &m_mutex; }
    QSize size() override { return displaySize; }
    int viewCount() override { return views.size(); }
    QList<int> videoViews() override
    {
        QList<int> list;
        for (int i = 0; i < views.size(); ++i)
            if (views[i].channel)
                list.append(i);
        return list;
    }
    QList<int> visibleViews() override { return {}; }
    QRect viewRect(int view) override { return views.value(view).rect; }
    QRect viewPictureRect(int view) override { return views.value(view).rect; }
    QString viewName(int view) override { return views.value(view).name; }
    bool hasViewChannel(int view) override { return views.value(view).channel != nullptr; }
    bool viewChannel(int view, IfVideoChannel **out) override
    {
        *out = views.value(view).channel;
        if (*out)
            (*out)->addRef();
        return *out != nullptr;
    }
    int viewPtzMode(int view) override { return views.value(view).ptz; }
    bool isViewFisheye(int view) override { return views.value(view).fisheye; }
    bool isViewArchive(int view) override { return views.value(view).archive; }
    bool isViewStreamBusy(int) override { return false; }
    int viewStreamCount(int view) override
    {
        return views.value(view).channel ? views.value(view).streams : -1;
    }
    QSize gridSize() override { return QSize(2, 2); }
    QRect viewGridRect(int) override { return QRect(); }
    QRect mapGridRect(const QRect &rect) override { return rect; }
    double viewFade(int) override { return 1.0; }
    int viewAt(const QPoint &point) override
    {
        for (int i = 0; i < views.size(); ++i)
            if (views[i].rect.contains(point))
                return i;
        return -1;
    }
    bool isAdminMode() override { return admin; }
    int inputContext() override { return context; }

private:
    GridLayoutSettingsInterface *m_settings;
    QRecursiveMutex m_mutex;
};

} // namespace tolmarc::test
