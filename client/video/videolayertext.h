#pragma once

// The overlay layer that labels every camera view: the camera's name top
// left, the time and date of the shown picture top right (in one of four
// size classes by the view's height), a red frame that overshoots before it
// settles around the shell's current camera, and marks in the lower right
// corner (archive playback, frame flag) and at the bottom edge (busy
// stream). Texts are rasterised once into pictures and repainted only when
// their second, day, name or size changes; views showing the same second or
// day at the same size share one painting. Names from recorders are drawn as
// plain text. On the OpenGL renderer every view's texts sit in one atlas
// texture, a row a view, written where a painting changes and drawn in one
// draw for all views (a draw costs a software rasteriser far more than its
// few pixels); the atlas is laid out again when a painting changes its size.
// The red frame's lines are drawn from a block of the atlas in that red, in
// the texts' program, so that the frame changes no program between texts.
//
// Threads: onVideoChannelChanged on the GUI thread, the rest on the video
// thread, all under the display's mutex.

#include "client/shell/consoleservices.h"
#include "client/shell/videodisplayinterface.h"
#include "client/video/animatedvalue.h"
#include "client/video/videorenderergltexture.h"

#include <QFont>
#include <QImage>
#include <QObject>
#include <QVector>

#include <memory>

class QVideoRendererGl;
class VideoRendererInterface;
class VideoRendererTextureRGBInterface;

class QVideoLayerText : public QObject, public VideoLayerInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface)

public:
    QVideoLayerText(
        const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display);
    ~QVideoLayerText() override;

    bool handleEvent(QEvent *) override { return false; }
    QList<QAction *> contextActions(const QPoint &, int) override { return {}; }
    void start(IfTaskScheduler *scheduler) override;
    void onFrame(int view, IfFrame *frame) override;
    void render() override;
    void resized() override;
    void viewsChanged() override;
    void stop() override;

    // 0 to 3 by the view's height.
    static int sizeClass(int height);
    static int classSize(int sizeClass);
    QFont classFont(int sizeClass) const { return m_fonts.value(sizeClass); }
    // Whether a view of this size shows its texts.
    static bool showsTexts(const QSize &size);
    // The busy mark's blocks for a view rectangle and tick.
    static QVector<QRect> busyBlocks(const QRect &view);
    static int busyGrey(int block, int tick);

    // What the layer shows (under the display mutex): the texts painted so
    // far, each view's paintings and the name, second and day they show, the
    // ticks its frame mark stays lit, its highlight and frame flag values.
    int textPaintCount() const { return m_textPaints; }
    QImage nameImage(int view) const;
    QImage timeImage(int view) const;
    QString shownName(int view) const;
    // The second and the day (ms since the epoch) the time and date show.
    qint64 shownSecond(int view) const;
    qint64 shownDay(int view) const;
    int frameTicks(int view) const;
    double highlight(int view) const;
    double frameFlag(int view) const;
    // Whether render drew a view's texts on its last pass.
    bool drewTexts(int view) const;
    // Whether the texts are drawn from the one atlas texture (on the
    // console's OpenGL renderer, where the atlas finds room); else every
    // text has a texture of its own.
    bool usesAtlas() const { return m_atlas != nullptr; }

public slots:
    void onVideoChannelChanged();

private:
    using Texture = std::shared_ptr<VideoRendererTextureRGBInterface>;
    enum Kind { Name, Time, Date, Kinds };

    struct Record
    {
        qint64 lastNameCheck = 0;
        qint64 shownSecond = 0;
        qint64 shownDay = 0;
        QString name;
        int frameTicks = 0;
        AnimatedValue frameFlag;
        AnimatedValue highlight;
        QImage nameImage;
        QImage timeImage;
        QImage dateImage;
        Texture nameTexture;
        Texture timeTexture;
        Texture dateTexture;
        // Where the paintings sit in the atlas (empty: none).
        QRect places[Kinds];
        // The columns of each painting that hold anything not transparent:
        // from the first to one past the last (none: both 0).
        int inkFrom[Kinds] = {};
        int inkTo[Kinds] = {};
        bool drewTexts = false;

        const QImage &image(int kind) const
        {
            return kind == Name ? nameImage : kind == Time ? timeImage : dateImage;
        }
        Texture &texture(int kind)
        {
            return kind == Name ? nameTexture : kind == Time ? timeTexture : dateTexture;
        }
    };

    Texture makeTexture(const QSize &size);
    void upload(Texture &texture, const QImage &image);
    // A view's painting into the atlas or its own texture.
    void place(int view, int kind);
    // Lays the atlas out anew from the paintings; without room for it the
    // texts go into textures of their own.
    void layOutAtlas();
    void flushTexts();
    // Draws the texts waiting for their draw first if any lies in the area.
    void flushTextsUnder(const QRectF &area);
    QImage paintText(
        int sizeClass, const QSize &size, Qt::Alignment alignment, const QString &text);
    void paintName(int view);
    void paintTime(int view, qint64 ms);
    void paintDate(int view, qint64 ms);
    // The time or the date a view shows, painted anew when its second or
    // day changes, or taken from a view that shows the same at its size.
    void paintStamp(int view, int kind, qint64 ms);
    Texture paintMark(int kind);
    QString channelName(int view);

    const QConsoleServices m_services;
    QWidget *m_widget;
    VideoDisplayInterfaceEx *m_display;
    VideoRendererInterface *m_renderer;
    int m_tick = 0;
    bool m_highlightDirty = true;
    bool m_forceText = true;
    QString m_currentChannel;
    QVector<QFont> m_fonts;
    QVector<Record> m_records;
    Texture m_frameDot;
    Texture m_idleRing;
    Texture m_playDot;
    int m_textPaints = 0;
    bool m_atlasDirty = true;
    std::unique_ptr<QVideoRendererGlTextureRGB> m_atlas;
    // The atlas's block in the colour of the current camera's frame.
    QRect m_frameBlock;
    QVideoRendererGl *m_gl = nullptr;
    QVector<QVideoRendererGlTextureRGB::Part> m_batch;
};
