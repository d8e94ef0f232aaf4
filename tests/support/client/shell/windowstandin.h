#pragma once

// An operator window for tests of the window manager and of what lists or
// shows windows: it has a title and an icon, is always shown, has no tabs
// and ignores every request.

#include "client/shell/windowmanager.h"

#include <QString>
#include <QStringList>

#include <utility>

namespace tolmarc::test {

class WindowStandIn : public MainApplicationWindowInterface
{
public:
    explicit WindowStandIn(QString title, QString icon = QStringLiteral("screen"))
        : m_title(std::move(title))
        , m_icon(std::move(icon))
    { }
    QStringList tabList() override { return {}; }
    void setCurrTab(int) override { }
    int currTab() override { return 0; }
    void setAutoShowPanels(bool) override { }
    QString icon() override { return m_icon; }
    QString title() override { return m_title; }
    bool isLocked() override { return false; }
    bool isFullScreenMode() override { return false; }
    void enterFullScreen() override { }
    void leaveFullScreen() override { }
    bool isShown() override { return true; }
    void hideWindow() override { }
    void showWindow() override { }

private:
    const QString m_title;
    const QString m_icon;
};

} // namespace tolmarc::test
