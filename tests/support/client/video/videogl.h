#pragma once

// OpenGL for the video tests: the software renderer the tests draw with, an
// OpenGL widget as the video display draws into it, and a factory that makes
// one test layer per display.

#include "client/shell/factoryinterfaces.h"

#include <QGLWidget>
#include <QtGlobal>

#include <dlfcn.h>

class KivInterface;
class VideoDisplayInterfaceEx;
class VideoLayerInterface;

namespace tolmarc::test {

// Mesa's software renderer under AddressSanitizer: llvmpipe's JIT registers
// its unwind tables while the sanitizer unwinds through them, and the two
// lock each other; softpipe renders the same pictures without that JIT. The
// driver stays loaded to the end so that its own allocations are reported
// under its name. Called before the first OpenGL context is made (a
// namespace-scope constant of the test program); answers true.
inline bool useSoftwareRenderer()
{
    qputenv("GALLIUM_DRIVER", "softpipe");
    dlopen("swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    return true;
}

// A QGLWidget that makes no OpenGL call in its paint and resize events, so
// that only the display's thread draws and presents.
class QVideoTestWidget : public QGLWidget
{
public:
    explicit QVideoTestWidget(QWidget *parent = nullptr)
        : QGLWidget(parent)
    {
        setAutoBufferSwap(false);
    }

protected:
    void paintEvent(QPaintEvent *) override { }
    void resizeEvent(QResizeEvent *) override { }
};

// Makes a Layer(display) for every display it is asked for; last is the
// layer made last (the display owns it).
template <class Layer> class QTestLayerFactory : public VideoLayerFactoryInterface
{
public:
    VideoLayerInterface *create(
        KivInterface *, QWidget *, VideoDisplayInterfaceEx *display) override
    {
        last = new Layer(display);
        return last;
    }
    Layer *last = nullptr;
};

} // namespace tolmarc::test
