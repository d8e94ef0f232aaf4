#pragma once

// An OpenGL widget as the video display draws into it: a QGLWidget that
// makes no OpenGL call in its paint and resize events, so that only the
// display's thread draws and presents.

#include <QGLWidget>

namespace tolmarc::test {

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

} // namespace tolmarc::test
