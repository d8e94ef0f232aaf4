#pragma once

// Answers the console's modal dialogs (those run through the pop-up runner)
// for a test: each one by the function queued last, which fills and accepts
// or rejects it; a dialog without a queued function is a test failure and is
// rejected. DialogQueue answers a run of dialogs in turn, each by the first
// function still queued.

#include "client/widgets/popuprunner.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>

namespace tolmarc::test {

class DialogAnswers
{
public:
    DialogAnswers()
    {
        m_previous = QPopupRunner::setDialogResponder([this](QDialog *dialog) {
            dialog->setResult(QDialog::Rejected);
            EXPECT_TRUE(m_answer) << dialog->metaObject()->className();
            if (m_answer)
                std::exchange(m_answer, {})(dialog);
            return dialog->result();
        });
    }
    ~DialogAnswers() { QPopupRunner::setDialogResponder(m_previous); }
    DialogAnswers(const DialogAnswers &) = delete;
    DialogAnswers &operator=(const DialogAnswers &) = delete;
    void next(std::function<void(QDialog *)> answer) { m_answer = std::move(answer); }

private:
    QPopupRunner::DialogResponder m_previous;
    std::function<void(QDialog *)> m_answer;
};

class DialogQueue
{
public:
    using Answer = std::function<void(QDialog *)>;
    DialogQueue()
    {
        m_previous = QPopupRunner::setDialogResponder([this](QDialog *dialog) {
            dialog->setResult(QDialog::Rejected);
            EXPECT_FALSE(m_answers.empty()) << dialog->metaObject()->className();
            if (m_answers.empty())
                return int(QDialog::Rejected);
            Answer answer = std::move(m_answers.front());
            m_answers.pop_front();
            answer(dialog);
            return dialog->result();
        });
    }
    ~DialogQueue() { QPopupRunner::setDialogResponder(m_previous); }
    DialogQueue(const DialogQueue &) = delete;
    DialogQueue &operator=(const DialogQueue &) = delete;
    void then(Answer answer) { m_answers.push_back(std::move(answer)); }
    // The answer for a dialog of type T; one of another type is a failure
    // and is rejected.
    template <class T> void thenAs(std::function<void(T *)> answer)
    {
        then([answer = std::move(answer)](QDialog *dialog) {
            auto *typed = qobject_cast<T *>(dialog);
            EXPECT_NE(typed, nullptr) << dialog->metaObject()->className();
            if (typed)
                answer(typed);
        });
    }
    // Every queued answer was used.
    bool done() const { return m_answers.empty(); }

private:
    QPopupRunner::DialogResponder m_previous;
    std::deque<Answer> m_answers;
};

} // namespace tolmarc::test
