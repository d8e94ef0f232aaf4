#pragma once

// A stand-in for the page area of a web browser: it shows a label and
// records each call in a list the test owns ("navigate <address>", "back",
// "forward", "refresh", "stop"); change() sends a command's state as the
// page would.

#include "client/widgets/browserengine.h"

#include <QLabel>
#include <QStringList>

namespace tolmarc::test {

class RecordingBrowser : public QBrowserEngine
{
public:
    RecordingBrowser(QWidget *parent, QStringList *calls)
        : QBrowserEngine(parent)
        , m_widget(new QLabel(QStringLiteral("page"), parent))
        , m_calls(calls)
    { }
    QWidget *widget() override { return m_widget; }
    bool navigate(const QString &address) override
    {
        m_calls->append("navigate " + address);
        return true;
    }
    void goBack() override { m_calls->append("back"); }
    void goForward() override { m_calls->append("forward"); }
    void refresh() override { m_calls->append("refresh"); }
    void stop() override { m_calls->append("stop"); }
    QString locationUrl() const override { return {}; }
    QString locationName() const override { return {}; }
    void change(int command, bool enable) { emit commandStateChange(command, enable); }

private:
    QWidget *m_widget;
    QStringList *m_calls;
};

} // namespace tolmarc::test
