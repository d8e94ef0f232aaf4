#pragma once

// Where the fisheye image lies in a camera's picture: the centre of its
// circle and how far each radius is shrunk, in thousandths of the picture.
// The dialog shows the camera's latest picture with the resulting circle
// and, on OK, sends "PelkSetFisheyeConfigurationCmd" to the camera's channel
// object; it changes no value of the channel proxy itself (the serving side
// does, and the proxy's fisheye notifier tells the views). Its sliders are
// named "xCenterSlider", "yCenterSlider", "xMarginSlider" and "yMarginSlider".
//
// GUI thread; modal.

#include "client/shell/consoleservices.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;
class QSlider;
class QDialogButtonBox;
struct IfVideoChannel;

class QFisheyeConfigurationDialog : public QDialog
{
    Q_OBJECT

public:
    // Holds a reference to the channel for its lifetime.
    QFisheyeConfigurationDialog(
        const QConsoleServices &services, IfVideoChannel *channel, QWidget *parent);
    ~QFisheyeConfigurationDialog() override;

    int stream() const { return m_stream; }
    QImage preview() const { return m_preview; }
    // The picture with the circle as last drawn.
    QImage drawnPreview() const { return m_drawn; }
    int redraws() const { return m_redraws; }

    // The radii of the ellipse drawn around the centre, before the margins.
    static QSizeF radii(const QSize &picture, int centerX, int centerY);

public slots:
    void accept() override;
    void setPixmap();
    void resetSliders();

private:
    void buildForm();
    void chooseStream();
    void loadSliders();
    void loadPreview();

    QLabel *m_imageLabel = nullptr;
    QLabel *m_streamLabel = nullptr;
    QSlider *m_xCenter = nullptr;
    QSlider *m_yCenter = nullptr;
    QSlider *m_xMargin = nullptr;
    QSlider *m_yMargin = nullptr;
    QPushButton *m_resetButton = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QImage m_preview;
    QImage m_drawn;
    IfVideoChannel *m_channel;
    const QConsoleServices m_services;
    int m_stream = 0;
    int m_redraws = 0;
};
