#pragma once

#include "client/shell/consoleservices.h"

// The local archive's status panel ("ArchiveStorageStatusView"): every two
// seconds while visible, where the archive lies, its size, how far back its
// recordings reach and how full it is; or the engine's text when no archive
// is ready. It only reads. The values stay empty (the bar at 0) until the
// first successful poll. GUI thread only.

#include "core/ifobjectproxy.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QLabel;
class QProgressBar;

class QArchiveStorageStatusView : public QWidget
{
    Q_OBJECT

public:
    QArchiveStorageStatusView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QArchiveStorageStatusView() override;

    // One poll, as the timer runs it.
    void pollStatus();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_statusObject;
    int m_timerId = 0;

    QLabel *m_error;
    QWidget *m_details;
    QLabel *m_path;
    QLabel *m_size;
    QLabel *m_duration;
    QProgressBar *m_used;
};
