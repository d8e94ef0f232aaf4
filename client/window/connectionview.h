#pragma once

// The connect screen: the branding logo and an exit button on top, the
// address book as tiles in the middle, a large clock at the bottom. Choosing
// a complete tile connects to it once control is back in the event loop; an
// incomplete one is completed in the connection form first. Below 700
// pixels in either direction only the tiles are shown.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"
#include "client/widgets/connectionaddress.h"

class QConnectionListWidget;
class QLabel;
class QToolButton;

class QConnectionView : public QViewWidget
{
    Q_OBJECT

public:
    QConnectionView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);

public slots:
    void connectAddress(const QConnectionAddress &address);
    void addressAdded(const QConnectionAddress &address);
    void queuedConnect();
    void exit();
    void updateLayout();

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void updateClock();
    void postConnect(const QConnectionAddress &address);

    const QConsoleServices m_services;
    QConnectionAddress m_pending;
    QWidget *m_top = nullptr;
    QWidget *m_bottom = nullptr;
    QWidget *m_background = nullptr;
    QLabel *m_logo = nullptr;
    QToolButton *m_exitButton = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_date = nullptr;
    QConnectionListWidget *m_list = nullptr;
    int m_clockTimer = 0;
};
