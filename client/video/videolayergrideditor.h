#pragma once

// The overlay layer with which an administrator resizes a view of a grid
// layout on the picture: its right edge, bottom edge or bottom-right corner
// is dragged, snaps to the grid lines, shows as a green rectangle and is
// written to the layout's grid on release. The layout's grid data decides
// which rectangles are allowed.
//
// Threads: events on the GUI thread, drawing on the video thread; the
// display's mutex guards the drag fields.

#include "client/shell/consoleservices.h"
#include "client/shell/videodisplayinterface.h"
#include "client/video/animatedvalue.h"

#include <QObject>
#include <QRect>

class VideoRendererInterface;

class QVideoLayerGridEditor : public QObject, public VideoLayerInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface)

public:
    enum Edge { None = 0, Right = 1, Bottom = 2, Corner = 3 };

    QVideoLayerGridEditor(
        const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display);
    ~QVideoLayerGridEditor() override;

    bool handleEvent(QEvent *event) override;
    QList<QAction *> contextActions(const QPoint &, int) override { return {}; }
    void start(IfTaskScheduler *scheduler) override;
    void render() override;

    // The zone of a view rectangle under a point.
    static Edge edgeAt(const QRect &view, const QPoint &point);

    // The drag under way, as render draws it (under the display mutex): the
    // edge dragged (None without a drag), the cell rectangle a release sets
    // and where the highlight stands now.
    Edge draggedEdge() const { return m_edge; }
    QRect newRect() const { return m_newRect; }
    QRectF highlight() const { return m_highlight.rect(); }

private:
    bool zoneAt(const QPoint &point, int *view, Edge *edge) const;
    void setCursorFor(Edge edge);
    void endDrag();

    const QConsoleServices m_services;
    QWidget *m_widget;
    VideoDisplayInterfaceEx *m_display;
    VideoRendererInterface *m_renderer;
    Edge m_edge = None;
    int m_view = -1;
    QRect m_newRect;
    AnimatedRect m_highlight;
};
