#pragma once

// The scheduler object behind one item form, served in the test process: it
// answers the form's Get and Set commands and keeps what they asked. A Get
// records its request and is answered with the stored response, finished
// with getResult; a Set records its request and finishes with setResult.
// A test whose answer depends on the request sets answer: called with the
// request and the stored response already copied in, it returns the result.
// Other commands stay pending. expectOkSendsNothing checks a form whose read
// failed.

#include "core/ifmsg.h"
#include "core/ifunknown.h"
#include "framework/cmd.h"
#include "tests/support/client/window/schedulerform.h"
#include "tests/support/media/servedobject.h"

#include <QList>
#include <QPushButton>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace tolmarc::test {

template <class Get, class Set> class ItemFormServer
{
public:
    using GetRequest = typename Get::Request;
    using GetResponse = typename Get::Response;
    using SetRequest = typename Set::Request;
    using Answer = std::function<qint32(const GetRequest &, GetResponse &)>;

    ItemFormServer(IfApp *app, const QString &path)
        : m_object(app, path, [this](IfMsgBase *message) { handle(message); })
    { }

    GetResponse stored {};
    GetRequest asked {};
    QList<SetRequest> sent;
    qint32 getResult = 1;
    qint32 setResult = 1;
    Answer answer;

private:
    void handle(IfMsgBase *message)
    {
        using GetInterface = typename Get::InterfaceType;
        using SetInterface = typename Set::InterfaceType;
        if (auto *get = qIfCast<GetInterface>(message)) {
            auto command = QIfHolder<GetInterface>::adopt(get);
            asked = *qCmdRequest<Get>(command.get());
            GetResponse &response = *qCmdResponse<Get>(command.get());
            response = stored;
            command->finish(answer ? answer(asked, response) : getResult);
        } else if (auto *set = qIfCast<SetInterface>(message)) {
            auto command = QIfHolder<SetInterface>::adopt(set);
            sent.append(*qCmdRequest<Set>(command.get()));
            command->finish(setResult);
        }
    }

    ServedObject m_object;
};

// The form's OK button is disabled, and a click on it sends nothing to the
// server.
template <class Server> void expectOkSendsNothing(QWidget *form, const Server &server)
{
    QPushButton *ok = schedulerFormOk(form);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->isEnabled());
    ok->click();
    EXPECT_TRUE(server.sent.isEmpty());
}

} // namespace tolmarc::test
