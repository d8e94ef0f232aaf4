// The OpenGL test set-up of the console's video: a real OpenGL widget under an
// X server of the test's own with Mesa's software renderer.

#include "tests/support/client/shell/glcheck.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/waitfor.h"

#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <gtest/gtest.h>

namespace {

// Records what happens inside Qt's OpenGL callbacks, where the widget's context is current, so
// that the test body can check it afterwards without a current context of its own.
class ClearingWidget : public QOpenGLWidget, protected QOpenGLFunctions
{
public:
    explicit ClearingWidget(const QColor &colour)
        : m_colour(colour)
    { }

    bool contextChecked = false;
    int paints = 0;

protected:
    void initializeGL() override
    {
        // Has to come before the first glClearColor: the inherited gl functions work through a
        // table that this call fills for the current context.
        initializeOpenGLFunctions();
        contextChecked = tolmarc::test::isGl30Current();
        EXPECT_GL30_CURRENT();
    }
    void paintGL() override
    {
        glClearColor(m_colour.redF(), m_colour.greenF(), m_colour.blueF(), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ++paints;
    }

private:
    const QColor m_colour;
};

} // namespace

TEST(GlFixture, AWidgetClearsToItsColourInAnOpenGl3Context)
{
    const QColor colour(32, 160, 224);
    ClearingWidget widget(colour);
    widget.resize(64, 48);
    widget.show();
    // Qt calls initializeGL before the first paintGL, so once paints is above 0 contextChecked has
    // its final value too.
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return widget.paints > 0; }, 20000));
    EXPECT_TRUE(widget.contextChecked);

    const QImage picture = widget.grabFramebuffer();
    ASSERT_EQ(picture.size(), QSize(64, 48));
    // Two opposite corners and the middle: in a 64 x 48 picture the last pixel is (63, 47).
    for (const QPoint &point : {QPoint(0, 0), QPoint(32, 24), QPoint(63, 47)})
        EXPECT_EQ(picture.pixelColor(point).rgb(), colour.rgb()) << point.x() << "," << point.y();
    tolmarc::test::keepScreenshot(&widget, QStringLiteral("glfixture"));
}
