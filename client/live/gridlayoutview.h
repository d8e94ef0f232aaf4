#pragma once

// The main view of a video window ("WindowMainView"): shows what the
// window's state names (a layout, a single camera, an e-map, or a layout
// group shown in sequence) through one video display that draws every area
// of the current layout settings into this OpenGL widget. Areas whose view
// is no camera hold an embedded view in a QGridLayoutViewProxy. It takes
// drops of cameras, layouts and views, switches between a layout and one of
// its cameras on double clicks, offers the area context menu, and in the
// administrator's edit mode lets areas be filled and emptied. While no area
// holds a view it lays a short hint over itself: how to add a recorder and
// pick a layout, or, in an archive window, which camera to pick.
//
// The display exists only while the view is visible: made 50 ms after it is
// shown, dropped when it is hidden or the settings change.
//
// GUI thread only; display notifications arrive as queued callbacks.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"
#include "client/window/emptyhint.h"
#include "core/corecallback.h"

#include <QGLWidget>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <memory>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QGridLayoutSettings;
class QMenu;
class QPushButton;
class VideoDisplayInterfaceEx;

class QGridLayoutViewProxy : public QWidget
{
    Q_OBJECT

public:
    QGridLayoutViewProxy(const QConsoleServices &services, QWidget *parent, int area,
        bool withoutDeleteButton = false);

    int area() const { return m_area; }
    QWidget *widget() const { return m_widget; }
    void setWidget(QWidget *widget);
    QPushButton *deleteButton() const { return m_deleteButton; }
    // The delete button at the top right corner.
    void placeDeleteButton();

signals:
    void closed(int id);

public slots:
    void onClose();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_widget = nullptr;
    QPushButton *m_deleteButton = nullptr;
    const int m_area;
};

class QGridLayoutView : public QGLWidget
{
    Q_OBJECT

public:
    QGridLayoutView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QGridLayoutView() override;

    QString currentId() const { return m_currentId; }
    QGridLayoutSettings *currentSettings() const { return m_settings; }
    VideoDisplayInterfaceEx *display() const { return m_display.get(); }
    const QList<QGridLayoutViewProxy *> &proxies() const { return m_proxies; }
    const QList<QRect> &areaRects() const { return m_areaRects; }
    int sequenceIndex() const { return m_sequenceIndex; }
    bool isSequenceRunning() const { return m_sequenceTimer.isActive(); }
    int sequenceInterval() const { return m_sequenceTimer.interval(); }
    bool editMode() const { return m_editMode; }
    // The hint over an empty view; hidden while an area holds a view. It is
    // the view's sibling in its window, not its child.
    QEmptyHint *emptyHint() const { return m_emptyHint.data(); }
    // The area under the point, -1 for none.
    int areaAt(const QPoint &point) const;
    // The view's context values merged with the window's.
    QHash<QString, QVariant> contextValues() const { return m_context.toHash(); }

public slots:
    void setGridLayoutSettings(const QString &fullType);
    void setEditMode(bool enabled);
    void removeView(int item);
    void updateGrid();
    void previousLayout();
    void nextLayout();
    void createDisplay();
    void destroyDisplay();

protected:
    bool event(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void initializeGL() override { }
    void resizeGL(int, int) override { }
    void paintGL() override { }

private:
    void showSettings(const QString &id);
    void showSequenceEntry();
    void createEmbeddedView(int area, const QString &view);
    void layoutProxies();
    void refreshAreas();
    void onGridChanged() { updateGrid(); }
    void onResized() { refreshAreas(); }
    bool dropIntoAreasAllowed() const;
    bool hasViewFactory(const QString &text) const;
    void updateEmptyHint();
    // Device descriptions come by the thousand at a login: the hint, which
    // looks at every description, is worked out once per burst.
    void onDevicesChanged(IfUnknownObject *, int)
    {
        if (!m_devicesChangedTimer.isActive())
            m_devicesChangedTimer.start();
    }

    const QConsoleServices m_services;
    QString m_currentId;
    QContextData m_context;
    QList<QPair<QString, int>> m_sequence;
    int m_sequenceIndex = 0;
    QList<QRect> m_areaRects;
    QList<QGridLayoutViewProxy *> m_proxies;
    QTimer m_sequenceTimer;
    QGridLayoutSettings *m_settings = nullptr;
    std::unique_ptr<VideoDisplayInterfaceEx> m_display;
    QPushButton *m_previousButton;
    QPushButton *m_nextButton;
    // Beside the view in its parent: deleted with the view.
    QPointer<QEmptyHint> m_emptyHint;
    QMetaObject::Connection m_viewChangedConnection;
    QMetaObject::Connection m_gridChangedConnection;
    bool m_editMode = false;
    // Gathers the changes of the device descriptions for the hint.
    QTimer m_devicesChangedTimer;
    // The device descriptions, for the hint of an empty view.
    QCoreCallback m_deviceCallbacks;
    // Declared last: dropped first.
    QCoreCallback m_callbacks;
};
