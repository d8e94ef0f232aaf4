#pragma once

// The view with which the operator drives one archive player: the full time
// bar with its scale above a row of controls (status text, step and play
// buttons, playing speed, AVI export, whole day, calendar, widen range). It
// binds the player of its context's archive number (player 0 for a number
// that names none) for its whole life and keeps no settings.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

#include <QPointer>

#include <functional>

class ArchivePlayerInterface;
class QArchMapFullWidget;
class QBoxLayout;
class QComboBox;
class QExportAviDialog;
class QFrame;
class QLabel;
class QToolButton;

class QKivArchivePlayerView : public QViewWidget
{
    Q_OBJECT

public:
    // The wall clock in milliseconds since the epoch; tests pass their own.
    using Clock = std::function<qint64()>;

    // The playing speed of each item of the speed list, by index.
    static const int kSpeeds[7];
    // The index of the emphasised real-time item ("1x").
    static constexpr int kRealTimeIndex = 3;

    QKivArchivePlayerView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QKivArchivePlayerView() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }

    int archiveNumber() const { return m_archiveNumber; }
    ArchivePlayerInterface *player() const;
    bool isVertical() const { return m_vertical; }

    // The tool button of the object name, or null.
    QToolButton *button(const QString &objectName) const;

public slots:
    void stepForw();
    void stepBack();
    void playForw();
    void playFastForw();
    void playFastBack();
    void playBack();
    void stop();
    void playerStateChanged();
    void updateButtons();
    void updatePlaybackSpeed();
    void onSyncingChanged();
    void showCalendar();
    void extendMapRangeButton();
    void showAllDay();
    void showMessage(const QString &text);
    void exportAvi();
    void setPlaybackSpeed(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    QToolButton *addButton(QBoxLayout *layout, const char *name, const char *icon,
        const QString &text, const QString &toolTip, bool large);

    const QConsoleServices m_services;
    bool m_vertical = false;
    QArchMapFullWidget *m_map = nullptr;
    QWidget *m_controlsWidget = nullptr;
    QBoxLayout *m_controls = nullptr;
    QLabel *m_message = nullptr;
    QComboBox *m_speeds = nullptr;
    int m_archiveNumber = 0;
    QPointer<QObject> m_playerObject;
    ArchivePlayerInterface *m_player = nullptr;
    QExportAviDialog *m_exportDialog = nullptr; // a child, made on first use
    Clock m_clock;
};
