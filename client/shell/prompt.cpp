#include "client/shell/prompt.h"

#include <QInputDialog>

namespace {

QPrompt::Responder &responder()
{
    static QPrompt::Responder installed;
    return installed;
}

int &loopCount()
{
    static int count = 0;
    return count;
}

class LoopScope
{
public:
    LoopScope() { QPrompt::enterLoop(); }
    ~LoopScope() { QPrompt::leaveLoop(); }
    LoopScope(const LoopScope &) = delete;
    LoopScope &operator=(const LoopScope &) = delete;
};

QPromptAnswer ask(const QPromptRequest &request)
{
    if (responder())
        return responder()(request);
    QPromptAnswer answer;
    const LoopScope loop;
    QWidget *parent = QPrompt::stackParent(request.parent);
    if (request.kind == QPromptRequest::Text) {
        answer.text = QInputDialog::getText(
            parent, request.title, request.text, request.echo, request.value, &answer.accepted);
        return answer;
    }
    QMessageBox box(request.icon, request.title, request.text, request.buttons, parent);
    box.setDefaultButton(request.defaultButton);
    box.exec();
    answer.button = box.standardButton(box.clickedButton());
    return answer;
}

} // namespace

int QPrompt::runningLoops()
{
    return loopCount();
}

void QPrompt::enterLoop()
{
    ++loopCount();
}

void QPrompt::leaveLoop()
{
    --loopCount();
}

QWidget *QPrompt::stackParent(QWidget *parent)
{
    return parent ? parent->window() : nullptr;
}

QPrompt::Responder QPrompt::setResponder(Responder next)
{
    return std::exchange(responder(), std::move(next));
}

QMessageBox::StandardButton QPrompt::message(QMessageBox::Icon icon, QWidget *parent,
    const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    QPromptRequest request;
    request.kind = QPromptRequest::Message;
    request.icon = icon;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return ask(request).button;
}

QMessageBox::StandardButton QPrompt::critical(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return message(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QPrompt::information(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return message(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QPrompt::warning(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return message(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QPrompt::question(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return message(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

QString QPrompt::getText(QWidget *parent, const QString &title, const QString &label,
    QLineEdit::EchoMode echo, const QString &text, bool *ok)
{
    QPromptRequest request;
    request.kind = QPromptRequest::Text;
    request.parent = parent;
    request.title = title;
    request.text = label;
    request.echo = echo;
    request.value = text;
    const QPromptAnswer answer = ask(request);
    if (ok)
        *ok = answer.accepted;
    return answer.accepted ? answer.text : QString();
}
