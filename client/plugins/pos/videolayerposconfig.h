#pragma once

// The settings of the POS text over live video, shared by the text layers of
// every display and by the configuration page, kept in the settings group
// "VideoLayerPosConfig": where the box sits on a tile (fractions of the
// tile), on which grids it is shown, the alpha of its black background and
// the text colour. The plug-in owns the one object; layers and pages hold it.
//
// Threads: the video threads read it, the GUI thread loads, sets and saves
// it; every getter and setter is atomic on its own.

#include <QColor>
#include <QMutex>
#include <QRectF>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;

class VideoLayerPosConfig
{
public:
    explicit VideoLayerPosConfig(KivInterface *shell);
    ~VideoLayerPosConfig();
    VideoLayerPosConfig(const VideoLayerPosConfig &) = delete;
    VideoLayerPosConfig &operator=(const VideoLayerPosConfig &) = delete;

    // Rereads the group (a fresh settings object every time).
    void load();
    // False when the group could not be opened for writing: nothing is
    // written then, and the values in memory stay.
    bool save();

    QRectF rect() const;
    int maxLayout() const;
    int transparency() const;
    QColor fontColor() const;
    void setRect(const QRectF &rect);
    void setMaxLayout(int maxLayout);
    void setTransparency(int transparency);
    void setFontColor(const QColor &colour);

private:
    KivInterface *const m_shell;
    mutable QMutex m_mutex;
    std::unique_ptr<GlobalSettingsInterface> m_settings;
    QRectF m_rect {0.6, 0.1, 0.4, 0.8};
    int m_maxLayout = 0;
    int m_transparency = 127;
    QColor m_fontColor {0, 255, 0};
};
