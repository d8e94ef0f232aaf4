#pragma once

// What the video tests share: the software renderer they draw with, a camera
// proxy served in the test, an action factory that counts triggers, and the
// colour of a drawn pixel.

#include "client/shell/factoryinterfaces.h"
#include "client/video/videorenderergl.h"
#include "core/ifmsg.h"
#include "media/ifchannels.h"
#include "tests/support/media/servedobject.h"

#include <QAction>
#include <QColor>
#include <QDomElement>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <dlfcn.h>

namespace tolmarc::test {

// Mesa's software renderer under AddressSanitizer: llvmpipe's JIT registers
// its unwind tables while the sanitizer unwinds through them, and the two
// lock each other; softpipe renders the same pictures without that JIT. The
// driver stays loaded to the end so that its own allocations are reported
// under its name. Called before the first context, from a static of the
// test file; true.
inline bool useSoftpipeDriver()
{
    qputenv("GALLIUM_DRIVER", "softpipe");
    dlopen("swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    return true;
}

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

} // namespace tolmarc::test
