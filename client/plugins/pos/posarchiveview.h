#pragma once

// The receipt beside archive playback: the POS events of the current
// camera's terminal around the player's time (PosGetNextEvents to the
// recorder's "object.pos"), the line of the playback time selected while
// the player runs forward, the next events asked for when playback passes
// the last line, and the product's and cashier's pictures of the selected
// line. A double click seeks to the line's event.
//
// Made by "PosArchiveView" with the server connection's name; it follows the
// player of its context's archive number and stays inert without one. When
// a response holds nothing after the player's time, it asks again no sooner
// than the retry delay (1000 ms) and only while the player plays forward.
//
// GUI thread only: completions come as the shell's GUI tasks.

#include "client/shell/consoleservices.h"
#include "core/coretask.h"
#include "core/ifunknown.h"
#include "messages/pos_messages/posrecords.h"

#include <QHash>
#include <QMap>
#include <QVariant>
#include <QWidget>

#include <memory>

class ArchivePlayerInterface;
class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCoreCallback;
class QLabel;
class QPosImagesClient;
class QStackedWidget;
class QTableWidget;
class QToolButton;
struct IfObjectProxy;
struct IfPosCashiersQuery;
struct IfPosGetNextEvents;

class QPosArchiveView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxRows = 100;
    static constexpr int kEventCount = 500;
    static constexpr int kFollowMs = 250;

    QPosArchiveView(const QString &connectionName, const QConsoleServices &services,
        const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent = nullptr);
    ~QPosArchiveView() override;

    // The rows of a response, as a completed query shows them.
    void showEvents(const QList<QPosEvent> &events);
    // One step of following the player (the timer's tick).
    void followPlayer();
    void setRetryDelayMs(int ms) { m_retryDelayMs = ms; }
    int currentRow() const { return m_currentRow; }
    qint64 pendingSeek() const { return m_pendingSeek; }
    bool isFollowTimerRunning() const { return m_timer >= 0; }
    QPosImagesClient *imagesClient() const { return m_images; }

public slots:
    void resetProxy();
    void showContextMenu(const QPoint &pos);
    void setPosImage();
    void playerSeeking(qint64 time);
    void playerStateCahnged();
    void onCellDoubleClicked(int row, int col);
    void showOrHideImages();
    void changeImageType();

protected:
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void queryEvents(qint64 time);
    void onEventsDone();
    void queryCashiers();
    void onCashiersDone();
    void retry();
    void addEventRow(const QPosEvent &event);
    void addGapRow();
    void clearRows();
    qint64 rowTime(int row) const;
    bool playsForward() const;

    const QConsoleServices m_services;
    ArchivePlayerInterface *m_player = nullptr;
    int m_timer = -1;
    int m_currentRow = 0;
    qint64 m_pendingSeek = 0;
    QString m_deviceName;
    int m_posNumber = 0;
    std::unique_ptr<QCoreCallback> m_eventsCallbacks;
    std::unique_ptr<QCoreCallback> m_cashiersCallbacks;
    QPosImagesClient *m_images = nullptr;
    QIfHolder<IfObjectProxy> m_proxy;
    QIfHolder<IfPosGetNextEvents> m_eventsCommand;
    QIfHolder<IfPosCashiersQuery> m_cashiersCommand;
    QMap<qint64, QString> m_cashierNames;
    QCoreTask m_retry;
    int m_retryDelayMs = 1000;
    bool m_exhausted = false;

    QLabel *m_posNameLabel = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_cashierNameLabel = nullptr;
    QToolButton *m_headerButton = nullptr;
    QStackedWidget *m_imageStackedWidget = nullptr;
    QLabel *m_productLabel = nullptr;
    QLabel *m_cashierLabel = nullptr;
    QToolButton *m_imageTypeToolButton = nullptr;
};
