// The grid editor layer on a display stand-in without OpenGL whose views
// follow the grid of the test settings: 4 x 4 cells of 100 x 100 pixels.

#include "client/video/tests/gui/fakedisplay.h"
#include "client/video/videolayergrideditor.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/window/kivfixture.h"

#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Tests how dragging a view's edge or corner resizes its area in the grid. The display computes
// its view rectangles from the settings on demand, so a rectangle written by the layer moves the
// view without further work. A drag is a press on an edge, moves that propose a rectangle in
// cells, and a release that writes it to the settings; newRect() gives the proposal and
// highlight() its outline in pixels, which follows with display.clock. Without the administrator
// flag the layer takes no press or move.
class GridDisplay : public QFakeDisplay
{
public:
    explicit GridDisplay(QTestGridSettings *settings)
        : QFakeDisplay(settings)
        , m_grid(settings)
    {
        displaySize = QSize(400, 400);
    }
    int viewCount() override { return rects().size(); }
    QRect viewRect(int view) override { return mapGridRect(rects().value(view)); }
    QRect viewGridRect(int view) override { return rects().value(view); }
    QRect mapGridRect(const QRect &r) override
    {
        return QRect(r.x() * 100, r.y() * 100, r.width() * 100, r.height() * 100);
    }
    QSize gridSize() override { return QSize(4, 4); }

private:
    QList<QRect> rects()
    {
        QSize size;
        QList<QRect> list;
        m_grid->gridData(size, list);
        return list;
    }
    QTestGridSettings *m_grid;
};

class GridEditor : public ::testing::Test
{
protected:
    GridEditor()
        : display(&settings)
        , layer(fixture.services(), &widget, &display)
    {
        layer.start(nullptr);
        display.admin = true;
    }

    bool mouse(QEvent::Type type, QPoint at)
    {
        QMouseEvent event(type, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
            Qt::NoModifier);
        return layer.handleEvent(&event);
    }
    QRect rectOf(int area)
    {
        QSize size;
        QList<QRect> rects;
        settings.gridData(size, rects);
        return rects.value(area);
    }

    QTestGridSettings settings {4, 4};
    KivFixture fixture;
    QWidget widget;
    GridDisplay display;
    QVideoLayerGridEditor layer;
};

TEST(GridEditorZones, EdgesAndCornerOfAView)
{
    using E = QVideoLayerGridEditor;
    const QRect view(0, 0, 100, 100); // right 99, bottom 99
    struct Row
    {
        QPoint point;
        E::Edge edge;
    };
    // The edge zones reach 2 pixels to either side of 99, so 97 and 101 hit while 96 and 102 miss.
    // The corner reaches further out, 7 pixels to 106, and wins where both edge zones meet, as at
    // (97, 97).
    const Row rows[] = {{{97, 50}, E::Right}, {{101, 50}, E::Right}, {{96, 50}, E::None},
        {{102, 50}, E::None}, {{50, 97}, E::Bottom}, {{50, 101}, E::Bottom}, {{50, 102}, E::None},
        {{97, 97}, E::Corner}, {{106, 106}, E::Corner}, {{107, 106}, E::None}, {{50, 50}, E::None}};
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(row.point.x()).arg(row.point.y()).toStdString());
        EXPECT_EQ(E::edgeAt(view, row.point), row.edge);
    }
}

TEST_F(GridEditor, RightBottomAndCornerSnapToTheNearestGridLine)
{
    struct Row
    {
        QPoint press;
        QPoint move;
        QRect result;
    };
    // Area 5 is the cell (1, 1), pixels 100..199.
    const Row rows[] = {
        {{199, 150}, {340, 150}, QRect(1, 1, 2, 1)}, // right: 3.4 rounds to line 3
        {{199, 150}, {360, 150}, QRect(1, 1, 3, 1)}, // right: 3.6 rounds to line 4
        {{150, 199}, {150, 260}, QRect(1, 1, 1, 2)}, // bottom
        {{199, 199}, {290, 310}, QRect(1, 1, 2, 2)}, // corner: both
    };
    for (const Row &row : rows) {
        // A release changes the grid, so a row gets its own 4 x 4 settings, display and layer.
        QTestGridSettings fresh {4, 4};
        GridDisplay d(&fresh);
        d.admin = true;
        QVideoLayerGridEditor l(fixture.services(), &widget, &d);
        l.start(nullptr);
        auto send = [&](QEvent::Type type, QPoint at) {
            QMouseEvent event(type, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            return l.handleEvent(&event);
        };
        ASSERT_TRUE(send(QEvent::MouseButtonPress, row.press));
        EXPECT_EQ(l.highlight(), QRectF(100, 100, 100, 100));
        EXPECT_TRUE(send(QEvent::MouseMove, row.move));
        EXPECT_EQ(l.newRect(), row.result);
        // The highlight starts on the view's own rectangle; 10 units after the move it has reached
        // the new one.
        d.clock += 10;
        EXPECT_EQ(l.highlight(), QRectF(d.mapGridRect(row.result)));
        EXPECT_TRUE(send(QEvent::MouseButtonRelease, row.move));
        QSize size;
        QList<QRect> rects;
        fresh.gridData(size, rects);
        EXPECT_EQ(rects.value(5), row.result);
        EXPECT_TRUE(l.highlight().isNull());
    }
}

TEST_F(GridEditor, OverlapsAndInvalidRectanglesAreSkipped)
{
    // Area 2 (cell 2, 0) grows down to row 1: dragging area 5's right edge
    // over column 2 would cut it.
    ASSERT_TRUE(settings.setRect(2, QRect(2, 0, 1, 2)));
    const int writes = settings.rectWrites;
    ASSERT_TRUE(mouse(QEvent::MouseButtonPress, QPoint(199, 150)));
    EXPECT_TRUE(mouse(QEvent::MouseMove, QPoint(300, 150)));
    EXPECT_EQ(layer.newRect(), QRect(1, 1, 1, 1)) << "refused";
    EXPECT_TRUE(mouse(QEvent::MouseMove, QPoint(40, 150)));
    EXPECT_EQ(layer.newRect(), QRect(1, 1, 1, 1)) << "left of the left edge";
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, QPoint(300, 150)));
    // The last accepted rectangle, the view's own, is applied.
    EXPECT_EQ(rectOf(5), QRect(1, 1, 1, 1));
    EXPECT_EQ(settings.rectWrites, writes + 1);

    // Leaving during a drag changes nothing; a leave is always consumed.
    ASSERT_TRUE(mouse(QEvent::MouseButtonPress, QPoint(150, 199)));
    EXPECT_TRUE(mouse(QEvent::MouseMove, QPoint(150, 290)));
    QEvent leave(QEvent::Leave);
    EXPECT_TRUE(layer.handleEvent(&leave));
    EXPECT_EQ(layer.draggedEdge(), QVideoLayerGridEditor::None);
    EXPECT_FALSE(mouse(QEvent::MouseButtonRelease, QPoint(150, 290)));
    EXPECT_EQ(rectOf(5), QRect(1, 1, 1, 1));
    EXPECT_TRUE(layer.handleEvent(&leave));
}

TEST_F(GridEditor, NothingOutsideAdministratorMode)
{
    display.admin = false;
    // With the flag set, a plain move over an edge is taken and sets a resize cursor; with it
    // cleared neither may happen. WA_SetCursor tells whether the widget was given a cursor of its
    // own.
    EXPECT_FALSE(mouse(QEvent::MouseMove, QPoint(199, 150)));
    EXPECT_FALSE(widget.testAttribute(Qt::WA_SetCursor));
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, QPoint(199, 150)));
    display.admin = true;
    EXPECT_TRUE(mouse(QEvent::MouseMove, QPoint(199, 150)));
    EXPECT_EQ(widget.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_FALSE(mouse(QEvent::MouseMove, QPoint(150, 150)));
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
}

} // namespace
