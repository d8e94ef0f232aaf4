#pragma once

// The dialog with which the operator has the recorder write a stretch of the
// current camera's recording to an AVI file. The recorder writes the file;
// the dialog proposes camera, file and the time bar's range, starts the
// export on the recorder's export object of this player
// ("object.pelkAviExport.<archive number>" on the camera's device), polls
// its progress every second while it runs, offers Cancel, and shows the
// recorder's final message. The player view makes it once and calls
// prepare() before each showing; a running export survives closing and
// reopening it.
//
// GUI thread only: the export object's messages reach it through a callback
// holder on the shell's GUI scheduler; each progress poll blocks the GUI
// thread for at most the poll time-out.

#include "client/shell/consoleservices.h"
#include "core/corecallback.h"
#include "core/iftask.h"
#include "core/ifunknown.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>

class ArchivePlayerInterface;
class KivInterface;
class QCheckBox;
class QDateTimeEdit;
class QDialogButtonBox;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QToolButton;
struct IfCmd;
struct IfObjectProxy;
struct IfUnknownObject;

class QExportAviDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 1000;
    static constexpr int kPollTimeoutMs = 5000;
    // Polls that fail one after another before the export counts as lost
    // (its recorder or the server went away).
    static constexpr int kMaxFailedPolls = 3;

    QExportAviDialog(
        const QConsoleServices &services, ArchivePlayerInterface *player, QWidget *parent);
    ~QExportAviDialog() override;

    // Readies the parameter view for the shell's current camera and the
    // player's map range; nothing while an export runs.
    void prepare();

    // The time between progress polls (kPollIntervalMs); tests take less.
    void setPollInterval(int ms) { m_pollIntervalMs = ms; }

    bool isRunning() const { return m_running; }
    bool isPolling() const { return m_timerId != 0; }
    IfObjectProxy *exportObject() const { return m_export.get(); }
    int camera() const { return m_camera; }
    QString cameraName() const { return m_cameraName; }

    // The proposed file: "<home>/Videos/video.avi", or "<home>/video.avi"
    // without a "Videos" folder.
    static QString defaultFileName();
    // The recorder writes the file, on its own machine and only below its
    // export root: where the camera's item names that folder (its property
    // "exportFolder=<folder>"), the proposal is "<folder>/video.avi".
    static QString proposedFileName(const QSet<QString> &cameraProperties);

public slots:
    void accept() override;
    void reject() override;
    void getSaveFileName();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void buildForm();
    void showProgressView();
    void stopPolling();
    // The export's polls keep failing: it ends with an error text.
    void exportLost();
    void onExportMessage(IfUnknownObject *message, int code);
    // A start the recorder refused: its reason where it sent one.
    void startRefused(IfCmd *command);
    void showRefusal();

    const QConsoleServices m_services;
    ArchivePlayerInterface *player() const;

    ArchivePlayerInterface *m_player;
    // Tells whether the player (a QObject) still exists.
    QPointer<QObject> m_playerObject;
    QIfHolder<IfObjectProxy> m_export;
    QString m_cameraName;
    int m_camera = 0;
    bool m_running = false;
    int m_timerId = 0;
    int m_pollIntervalMs = kPollIntervalMs;
    int m_failedPolls = 0;
    // While a start waits: set when the recorder sent its reason for a refusal.
    bool m_starting = false;
    QString m_refusal;
    QString m_refusalFallback;
    QIfHolder<IfTaskCancellable> m_refusalTask;

    QWidget *m_params = nullptr;
    QLineEdit *m_cameraLine = nullptr;
    QCheckBox *m_draw = nullptr;
    QLineEdit *m_fileName = nullptr;
    QToolButton *m_saveFile = nullptr;
    QDateTimeEdit *m_beginAt = nullptr;
    QDateTimeEdit *m_finishAt = nullptr;
    QCheckBox *m_changeSize = nullptr;
    QSpinBox *m_width = nullptr;
    QSpinBox *m_height = nullptr;
    QProgressBar *m_progress = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    // Last: disconnected before anything its callback uses goes.
    QCoreCallback m_callbacks;
};
