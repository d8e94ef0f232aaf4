#pragma once

// The test tool's window as the program builds it, over a console shell of
// the test's own with the tool's message groups registered; and a stub HTTP
// server (tests/peers/http_api_stub.py) for the error paths.

#include "client/widgets/xmlcombobox.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"
#include "testtool/testcorehttp.h"
#include "testtool/testtoolgroups.h"

#include <QComboBox>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace brantrytest {

using tolmarc::test::waitFor;

class BrantryWindow
{
public:
    BrantryWindow()
    {
        registerTestToolMessages(m_kiv.app().ioManager());
        m_window = std::make_unique<QTestCoreHttp>(&m_kiv.shell());
    }
    ~BrantryWindow() { m_window.reset(); }

    tolmarc::test::KivFixture &kiv() { return m_kiv; }
    QTestCoreHttp &window() { return *m_window; }
    const QTestCoreHttpForm &form() const { return m_window->form(); }

    // Points the form at 127.0.0.1 and the port with the account.
    void enter(int port, const QString &login = QString(), const QString &password = QString())
    {
        form().hostLineEdit->setText(QStringLiteral("127.0.0.1"));
        form().portLineEdit->setText(QString::number(port));
        form().loginLineEdit->setText(login);
        form().passwordLineEdit->setText(password);
    }
    // Chooses the command by name, as the user does in the list.
    void chooseCommand(const QString &name)
    {
        const int index = form().cmdComboBox->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        form().cmdComboBox->setCurrentIndex(index);
    }

private:
    tolmarc::test::KivFixture m_kiv;
    std::unique_ptr<QTestCoreHttp> m_window;
};

// The prompts' texts, for messages of failed expectations.
inline QStringList promptTexts(const tolmarc::test::PromptRecorder &prompts)
{
    QStringList texts;
    for (const QPromptRequest &request : prompts.requests())
        texts << request.title + QStringLiteral(": ") + request.text;
    return texts;
}

inline bool hasPrompt(const tolmarc::test::PromptRecorder &prompts, const QString &title,
    const QString &text = QString())
{
    for (const QPromptRequest &request : prompts.requests())
        if (request.title == title && (text.isEmpty() || request.text == text))
            return true;
    return false;
}

// The stub server, started with an optional schema file; its request lines.
class HttpStub
{
public:
    explicit HttpStub(const QString &schemaFile = QString())
    {
        QStringList arguments {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/http_api_stub.py")};
        if (!schemaFile.isEmpty())
            arguments << schemaFile;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TOLMARC_PYTHON), arguments);
        waitFor([this] {
            read();
            return m_port > 0 || m_process.state() == QProcess::NotRunning;
        });
    }
    ~HttpStub()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    int port() const { return m_port; }
    // "REQUEST <method> <path> <authorization>" lines so far.
    QStringList requests()
    {
        read();
        return m_requests;
    }
    // Lets the one pending slow reply go.
    void release() { m_process.write("go\n"); }

private:
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        int end = -1;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end)).trimmed();
            m_buffer.remove(0, end + 1);
            if (line.startsWith(QStringLiteral("PORT ")))
                m_port = line.mid(5).toInt();
            else if (line.startsWith(QStringLiteral("REQUEST ")))
                m_requests << line;
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_requests;
    int m_port = 0;
};

} // namespace brantrytest
