#pragma once

// The overlay layer that carries shell actions as buttons on the picture of
// a grid layout view. Buttons sit on an invisible grid of 30 x 20 cells over
// the whole picture; a button of style s (0 icon only, 1 text only, 2 icon
// and text) covers s + 1 cells to the right of its key cell and must lie
// wholly inside the grid. In administrator mode actions dropped as
// "text/plain" become buttons, buttons are dragged to move them, and their
// context menu restyles or removes them; every operator presses them to run
// their actions. The layout's parameters "columns", "rows", "actions" and
// "buttonStyles" keep them.
//
// Threads: events on the GUI thread, drawing and the placement and removal
// tasks on the video thread; the display's mutex guards the map, the cell
// size and the drag state. Nested event loops (menu, message box, drag) run
// with the mutex released.

#include "client/shell/consoleservices.h"
#include "client/shell/videodisplayinterface.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QPointer>
#include <QVector>

#include <memory>

class QActionVideoButton;
class QCoreTask;
class QDrag;
class QMenu;
class QMouseEvent;
class VideoRendererInterface;

class QVideoLayerActions : public QObject, public VideoLayerInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface)

public:
    static constexpr int kColumns = 30;
    static constexpr int kRows = 20;
    using Key = QPair<int, int>; // column, row

    QVideoLayerActions(
        const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display);
    ~QVideoLayerActions() override;

    bool handleEvent(QEvent *event) override;
    QList<QAction *> contextActions(const QPoint &, int) override { return {}; }
    void start(IfTaskScheduler *scheduler) override;
    void render() override;
    void resized() override;
    void stop() override;

    Key cellAt(const QPointF &point) const;
    // The button covering the cell, with its key; null when none.
    QActionVideoButton *buttonAt(const Key &cell, Key *key = nullptr) const;
    // Whether dragged (null for a new button of style 0) fits at the cell.
    bool isPlaceFree(QActionVideoButton *dragged, const Key &cell, int style = 0) const;

    // The buttons by the cell of their top-left corner, and whether a drag
    // over the view is under way (render then draws the grid of cells).
    QMap<Key, QActionVideoButton *> buttons() const { return m_buttons; }
    bool isDragActive() const { return m_dragActive; }
    // A drop this soon (ms) after the press of a button's drag is a click.
    int clickMs = 250;

private:
    void load();
    void save();
    void place();
    void placeButton(QActionVideoButton *button, const Key &key);
    void remove(const Key &key);
    void detachRemoved();
    void contextMenu(const Key &key);
    bool mousePress(QMouseEvent *event);
    void dragButton(const Key &key);
    QSizeF cellSize() const;
    bool editing() const;

    const QConsoleServices m_services;
    QWidget *m_widget;
    VideoDisplayInterfaceEx *m_display;
    VideoRendererInterface *m_renderer;
    IfTaskScheduler *m_scheduler = nullptr;
    std::unique_ptr<QCoreTask> m_placeTask;
    std::unique_ptr<QCoreTask> m_removeTask;
    QMap<Key, QActionVideoButton *> m_buttons;
    QList<QActionVideoButton *> m_removed;
    double m_cellWidth = 0;
    double m_cellHeight = 0;
    bool m_dragActive = false;
    bool m_dropDone = false;
    Key m_dropCell {-1, -1};
    QActionVideoButton *m_dragged = nullptr;
    Key m_draggedKey {-1, -1};
    QElapsedTimer m_dragTimer;
    bool m_click = false;
    QVector<QPointF> m_gridPoints;
    bool m_pointsUploaded = false;
    bool m_started = false;
};
