#pragma once

// A video button bound to one shell action: it paints the action's icon
// and/or text into its texture in one of three styles (0 icon only, 1 text
// only, 2 icon and text; style s covers s + 1 grid cells) and triggers the
// action on a press, or toggles a checkable one on press and release. An
// action without a picture shows its text in the icon style too. A channel's
// action (its id the channel's path) is named as the device tree names the
// channel, with the device's name.
//
// An id for which the action manager makes no action (a plug-in not loaded)
// keeps its id, so a layout saves it back unchanged, but the button is not
// drawn, takes no events and triggers nothing.
//
// Threads: the action's signals and mouse events on the GUI thread; repaint
// and draw on the video thread, reached through the change notifier and a
// callback holder on the display's task scheduler.

#include "client/shell/consoleservices.h"
#include "client/video/videobutton.h"
#include "core/corecallback.h"
#include "core/notify.h"

#include <QIcon>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
struct IfTaskScheduler;

class QActionVideoButton : public QObject, public QVideoButtonObserver
{
    Q_OBJECT

public:
    QActionVideoButton(
        const QConsoleServices &services, const QString &actionId, QObject *parent = nullptr);
    ~QActionVideoButton() override;

    void attach(IfTaskScheduler *scheduler, const qint64 *clock, VideoRendererInterface *renderer);
    void detach();
    bool isAttached() const { return m_attached; }
    // False when no action exists for the id.
    bool hasAction() const { return m_action != nullptr; }

    void setStyle(int style);
    int style() const;
    void setGeometry(const QPoint &position, const QSize &cell);
    void setEnabled(bool enabled);
    bool event(QEvent *event);
    void draw();

    QString actionId() const { return m_actionId; }
    QIcon icon() const;
    // What the button shows and tells in its tool tip.
    QString text() const;
    // False while the action has no picture: the icon style shows the text.
    bool showsIcon() const;
    QAction *action() const { return m_action; }
    QVideoButton *button() { return &m_button; }
    // The texture's size after the last repaint.
    QSize textureSize() const;

    void pressed(QVideoButton *button) override;
    void released(QVideoButton *button) override;

private slots:
    void onChanged();

private:
    void repaint();

    const QConsoleServices m_services;
    mutable QMutex m_lock;
    VideoRendererInterface *m_renderer = nullptr;
    const qint64 *m_clock = nullptr;
    QVideoButton m_button;
    QPointer<QAction> m_action;
    QString m_actionId;
    QString m_text;
    QIcon m_icon;
    QImage m_image;
    bool m_hasIcon = false;
    QPoint m_position;
    QSize m_cell;
    int m_style = 0;
    QSize m_textureSize;
    bool m_textureSizeChanged = true;
    bool m_attached = false;
    QNotify m_changed;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
