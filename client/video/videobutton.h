#pragma once

// A clickable button drawn into a display's OpenGL picture: a textured
// rectangle that fades and grows with its state on the display's animation
// clock and is hit-tested against the mouse events handed to its owner.
//
// Threads: mouse events arrive on the GUI thread, draw runs on the video
// thread; the owner may enable and move it from either. The state flags are
// atomics; the lock keeps the animations and the texture consistent. The
// observer hears of presses and releases on the GUI thread, from its event
// loop: each is posted there, never made inside the event handling or the
// task that changed the state (which hold the display's lock).

#include "client/video/animatedvalue.h"

#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

class QEvent;
class QVideoButton;
class VideoRendererInterface;
class VideoRendererTextureRGBInterface;

class QVideoButtonObserver
{
public:
    virtual void pressed(QVideoButton *button) = 0;
    virtual void released(QVideoButton *button) = 0;

protected:
    ~QVideoButtonObserver() = default;
};

Q_DECLARE_INTERFACE(QVideoButtonObserver, "QVideoButtonObserver")

class QVideoButton
{
public:
    QVideoButton();
    QVideoButton(QVideoButtonObserver *observer, int id, const QSize &size, const qint64 *clock,
        VideoRendererInterface *renderer);
    virtual ~QVideoButton();
    QVideoButton(const QVideoButton &) = delete;
    QVideoButton &operator=(const QVideoButton &) = delete;

    // Without a renderer the button has no texture and draws nothing.
    void init(QVideoButtonObserver *observer, int id, const QSize &size, const qint64 *clock,
        VideoRendererInterface *renderer);
    void releaseTexture();

    // True when the event was consumed.
    bool event(QEvent *event);
    void setPosition(const QPoint &position);
    void setGeometry(const QPoint &position, const QSize &size);
    void setOpacities(double pressed, double hovered, double normal);
    void setEnabled(bool enabled);
    void setToolTip(const QString &text);
    // Video thread.
    void draw();
    void updateTargets();

    int id() const { return m_id; }
    QPoint position() const;
    QSize size() const;
    QRect rect() const;
    VideoRendererTextureRGBInterface *texture() const { return m_texture; }
    bool isEnabled() const { return m_enabled; }
    bool isPressed() const { return m_pressed; }
    bool isHovered() const { return m_hovered; }
    QString toolTip() const;
    // The animated values now, under the lock.
    double currentOpacity() const;
    QRectF currentRect() const;

private:
    bool contains(const QPoint &point) const;
    void setPressed(bool pressed);
    void setHovered(bool hovered);
    void notifyPressed();
    void notifyReleased();
    void notify(bool pressed);

    mutable QMutex m_lock;
    int m_id = 0;
    std::atomic<bool> m_enabled {false};
    std::atomic<bool> m_pressed {false};
    std::atomic<bool> m_hovered {false};
    QPoint m_position;
    QSize m_size;
    QString m_toolTip;
    int m_marginPressed = 2;
    int m_marginHovered = 0;
    int m_marginNormal = 0;
    double m_opacityPressed = 1.0;
    double m_opacityHovered = 0.8;
    double m_opacityNormal = 0.4;
    AnimatedValue m_opacity;
    AnimatedRect m_rect;
    VideoRendererInterface *m_renderer = nullptr;
    VideoRendererTextureRGBInterface *m_texture = nullptr;
    QVideoButtonObserver *m_observer = nullptr;
    // Posted releases run only while the button lives.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
