#pragma once

// What the video tests share: a camera proxy served in the test, an action
// factory that counts triggers, and the colour of a drawn pixel (the software
// renderer they draw with is tests/support/client/video/videogl.h's).

#include "client/shell/factoryinterfaces.h"
#include "client/video/videofisheyetexture.h"
#include "client/video/videorenderergl.h"
#include "core/ifmsg.h"
#include "media/ifchannels.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QColor>
#include <QDomElement>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWidget>

#include <memory>

namespace tolmarc::test {

// A camera proxy of the object manager, served by the test: its channel,
// and its service side for the name, the streams (a negative count leaves
// the service's own) and the pictures. Commands sent to the camera go to the
// handler.
class QServedCamera
{
public:
    QServedCamera(
        IfApp *app, const QString &path, int streams,
        ServedObject::Handler handler = [](IfMsgBase *) {})
        : m_served(app, path, std::move(handler), false)
    {
        void *out = nullptr;
        if (m_served.proxy()->queryInterface(IfVideoChannelService::kId, &out))
            m_service = QIfHolder<IfVideoChannelService>::adopt(
                static_cast<IfVideoChannelService *>(out));
        out = nullptr;
        if (m_served.proxy()->queryInterface(IfVideoChannel::kId, &out))
            m_channel = QIfHolder<IfVideoChannel>::adopt(static_cast<IfVideoChannel *>(out));
        m_service->setName(path);
        if (streams >= 0)
            m_service->setStreamCount(streams);
        m_served.attach();
    }
    IfVideoChannelService *service() const { return m_service.get(); }
    IfVideoChannel *channel() const { return m_channel.get(); }
    bool detach() { return m_served.detach(); }

private:
    ServedObject m_served;
    QIfHolder<IfVideoChannelService> m_service;
    QIfHolder<IfVideoChannel> m_channel;
};

// Actions that count their triggers; each is called by the given text, or
// by its name without one.
class QCountingActionFactory : public ActionFactoryInterface
{
public:
    explicit QCountingActionFactory(int *triggered, const QString &text = QString())
        : m_triggered(triggered)
        , m_text(text)
    { }
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        auto *action = new QAction(m_text.isEmpty() ? name : m_text, parent);
        int *count = m_triggered;
        QObject::connect(action, &QAction::triggered, [count] { ++*count; });
        return action;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

private:
    int *m_triggered;
    const QString m_text;
};

// The colour of a pixel of the renderer's back buffer, y counted from the
// top.
inline QColor drawnPixel(QVideoRendererGl *renderer, int x, int y)
{
    if (!renderer->makeWidgetCurrent())
        return QColor();
    QOpenGLFunctions *gl = renderer->context()->functions();
    quint8 rgba[4] = {0, 0, 0, 0};
    gl->glReadPixels(x, renderer->size().height() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// The renderer's whole back buffer, top row first; null when its widget's
// context cannot be made current.
inline QImage drawnImage(QVideoRendererGl *renderer)
{
    if (!renderer->makeWidgetCurrent())
        return QImage();
    QImage image(renderer->size(), QImage::Format_RGBA8888);
    renderer->context()->functions()->glReadPixels(
        0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored();
}

// An OpenGL renderer over the widget, shown at the size given, with its
// programs built and its size set; null when a step fails.
inline std::unique_ptr<QVideoRendererGl> shownGlRenderer(QWidget &widget, const QSize &size)
{
    widget.resize(size);
    widget.show();
    if (!waitFor([&] { return widget.isVisible(); }, 5000))
        return nullptr;
    QVideoRendererGlFactory factory;
    std::unique_ptr<QVideoRendererGl> gl(
        static_cast<QVideoRendererGl *>(factory.createRenderer(&widget)));
    if (!gl)
        return nullptr;
    gl->initialize();
    if (!gl->programsBuilt())
        return nullptr;
    gl->resize(size);
    return gl;
}

// The pan, tilt and zoom side of the texture a camera layer draws for view
// (null where the view shows no fisheye PTZ picture), under the display mutex.
template <class Layer> VideoTextureFisheyePTZInterface *ptzOf(const Layer &layer, int view)
{
    return dynamic_cast<VideoTextureFisheyePTZInterface *>(layer->viewTexture(view));
}

} // namespace tolmarc::test
