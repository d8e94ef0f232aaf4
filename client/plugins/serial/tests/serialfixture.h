#pragma once

// A serial port object of the console that a test serves: each command type
// gets the answer the test sets (a result code and a response filler), and
// every request is kept as sent. Pages are opened in the view host dialog,
// as the configuration window opens them.

#include "client/plugins/serial/kivpluginserial.h"
#include "client/widgets/viewhostdialog.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/serial_messages/serialmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/hostbuttons.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tolmarc::test {

class SerialPortFixture : public ::testing::Test
{
protected:
    SerialPortFixture()
    {
        auto *plugin = new QKivPluginSerial(&m_console.shell());
        plugin->initialize(QString(), &m_console.shell());
    }

    // Serves the path; a command without an answer succeeds with an empty
    // response.
    void serve(const QString &path, bool attached = true)
    {
        m_object.reset();
        m_object = std::make_unique<ServedObject>(
            &m_console.app(), path,
            [this](IfMsgBase *message) {
                IfCmd *command = qIfCast<IfCmd>(message);
                if (!command)
                    return;
                QIfHolder<IfCmd> held = QIfHolder<IfCmd>::adopt(command);
                const QString type = message->typeName();
                m_sent.push_back(type);
                m_requests[type].push_back(held);
                const auto answer = m_answers.find(type);
                if (answer == m_answers.end()) {
                    command->finish(1);
                    return;
                }
                command->finish(answer->second(command));
            },
            attached);
    }

    // The response filler of a command type and the result it finishes with.
    template <class Cmd>
    void answer(
        qint32 result,
        std::function<void(typename Cmd::Response &)> fill = [](typename Cmd::Response &) {})
    {
        m_answers[QString::fromLatin1(Cmd::kTypeName)] = [result, fill](IfCmd *command) {
            fill(*qCmdResponse<Cmd>(command));
            return result;
        };
    }

    // The requests of one command type as they were sent.
    template <class Cmd> std::vector<typename Cmd::Request> sent()
    {
        std::vector<typename Cmd::Request> requests;
        for (const QIfHolder<IfCmd> &command : m_requests[QString::fromLatin1(Cmd::kTypeName)])
            requests.push_back(*qCmdRequest<Cmd>(command.get()));
        return requests;
    }

    std::unique_ptr<QViewHostDialog> open(
        const QString &viewName, const QHash<QString, QVariant> &parameters = {})
    {
        return std::make_unique<QViewHostDialog>(
            viewName, QStringLiteral("Port"), m_console.services(), nullptr, parameters, true);
    }
    static QHash<QString, QVariant> addMode() { return {{QStringLiteral("add"), true}}; }
    static void apply(QViewHostDialog &host) { clickApply(host); }

    KivFixture m_console;
    PromptRecorder m_prompts;
    std::unique_ptr<ServedObject> m_object;
    std::map<QString, std::function<qint32(IfCmd *)>> m_answers;
    std::map<QString, std::vector<QIfHolder<IfCmd>>> m_requests;
    QStringList m_sent;
};

} // namespace tolmarc::test
