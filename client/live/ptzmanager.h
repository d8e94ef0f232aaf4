#pragma once

// The console's single PTZ service: it holds the camera channel that is
// current in the shell and turns every PTZ request of the console (actions,
// the PTZ control window, joysticks, the PTZ video layer, quick access) into
// one message of the general group for that channel. It keeps the speeds of
// the last moves sent, so that a change of camera stops what still moves and
// movePan and moveTilt send the other axis unchanged. Nothing is sent, and no
// kept speed changes, while no camera is held or no observer serves it.
//
// Built by the live layer's shell module, one per shell. GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/ptzmanagerinterface.h"
#include "core/ifunknown.h"

#include <QObject>

struct IfMsgBase;
struct IfVideoChannel;

class QPtzManager : public QObject, public PTZManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(PTZManagerInterface)
    Q_PROPERTY(int speed READ speed WRITE setSpeed NOTIFY speedChanged)

public:
    QPtzManager(const QConsoleServices &services, QObject *parent = nullptr);
    // Releases the channel without stopping it.
    ~QPtzManager() override;

    void setSpeed(int speed) override;
    int speed() override { return m_speed; }

    int panSpeed() const { return m_panSpeed; }
    int tiltSpeed() const { return m_tiltSpeed; }
    int zoomSpeed() const { return m_zoomSpeed; }

signals:
    void speedChanged(int speed);

public slots:
    bool isPTZ() override;
    // A camera is held and takes absolute positions (PTZ type 2).
    virtual bool isAbsolutePosPTZ();
    void moveTilt(int tilt) override;
    void movePan(int pan) override;
    void move(int pan, int tilt) override;
    void setDomePos(int pan, int tilt) override;
    void setViewPos(int x, int y) override;
    void setDomeZoom(int position) override;
    void moveIris(int speed) override;
    void changeFocus(int speed) override;
    void zoom(int speed) override;
    void recallPreset(int preset) override;
    void savePreset(int preset) override;
    void gotoHomePos() override;
    void startPresetTour(int tour) override;
    void stopPresetTour(int tour, bool pause) override;
    void stopPresetTour(int tour) { stopPresetTour(tour, false); }
    void onVideoChannelChanged();

private:
    // The message of the id for the held channel, or null when nothing may
    // be sent; fill its data, then send it.
    QIfHolder<IfMsgBase> create(const char *id);
    void send(IfMsgBase *message);
    int channelPtzType();

    const QConsoleServices m_services;
    int m_speed = 400;
    int m_panSpeed = 0;
    int m_tiltSpeed = 0;
    int m_zoomSpeed = 0;
    int m_irisSpeed = 0;
    int m_focusSpeed = 0;
    QIfHolder<IfVideoChannel> m_channel;
};
