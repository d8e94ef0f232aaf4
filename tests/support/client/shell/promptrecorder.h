#pragma once

// Answers the shell's prompts for a test and records them. While it lives,
// every message box and input dialog of the prompt service is recorded and
// answered by the next queued answer, else by the request's default button
// (or its first button; text, file, folder and number dialogs are refused).

#include "client/shell/prompt.h"

#include <QList>

namespace tolmarc::test {

class PromptRecorder
{
public:
    PromptRecorder()
    {
        m_previous = QPrompt::setResponder([this](const QPromptRequest &request) {
            m_requests.append(request);
            if (m_onPrompt)
                m_onPrompt(request);
            if (!m_answers.isEmpty())
                return m_answers.takeFirst();
            QPromptAnswer answer;
            answer.button = request.defaultButton;
            for (int bit = 0; answer.button == QMessageBox::NoButton && bit < 32; ++bit)
                if (request.buttons & (1u << bit))
                    answer.button = QMessageBox::StandardButton(1u << bit);
            return answer;
        });
    }
    ~PromptRecorder() { QPrompt::setResponder(std::move(m_previous)); }
    PromptRecorder(const PromptRecorder &) = delete;
    PromptRecorder &operator=(const PromptRecorder &) = delete;

    void queue(const QPromptAnswer &answer) { m_answers.append(answer); }
    // Accepts the next text, file or folder dialog with `text`.
    void queueText(const QString &text)
    {
        QPromptAnswer answer;
        answer.accepted = true;
        answer.text = text;
        queue(answer);
    }
    // Answers the next message box with `button`.
    void queueButton(QMessageBox::StandardButton button)
    {
        QPromptAnswer answer;
        answer.button = button;
        queue(answer);
    }
    // Accepts the next number dialog with `number`.
    void queueNumber(int number)
    {
        QPromptAnswer answer;
        answer.accepted = true;
        answer.number = number;
        queue(answer);
    }
    // Runs for every prompt before it is answered.
    void onPrompt(std::function<void(const QPromptRequest &)> callback)
    {
        m_onPrompt = std::move(callback);
    }
    const QList<QPromptRequest> &requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

private:
    QPrompt::Responder m_previous;
    std::function<void(const QPromptRequest &)> m_onPrompt;
    QList<QPromptAnswer> m_answers;
    QList<QPromptRequest> m_requests;
};

} // namespace tolmarc::test
