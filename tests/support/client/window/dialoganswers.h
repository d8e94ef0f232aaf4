#pragma once

// Answers the console's modal dialogs (those run through the pop-up runner)
// for a test: each one by the function queued last, which fills and accepts
// or rejects it; a dialog without a queued function is a test failure and is
// rejected. DialogQueue answers a run of dialogs in turn, each by the first
// function still queued. DialogsOf<T> answers every dialog of type T by one
// function's result and leaves the others to the responder it replaced.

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

template <class T> class DialogsOf
{
public:
    using Answer = std::function<int(T &)>;
    explicit DialogsOf(Answer answer)
        : m_answer(std::move(answer))
    {
        m_previous = QPopupRunner::setDialogResponder([this](QDialog *dialog) {
            if (auto *typed = qobject_cast<T *>(dialog)) {
                ++runs;
                return m_answer(*typed);
            }
            EXPECT_TRUE(m_previous) << dialog->metaObject()->className();
            return m_previous ? m_previous(dialog) : int(QDialog::Rejected);
        });
    }
    ~DialogsOf() { QPopupRunner::setDialogResponder(m_previous); }
    DialogsOf(const DialogsOf &) = delete;
    DialogsOf &operator=(const DialogsOf &) = delete;
    // The function that answers from the next dialog on.
    void answerWith(Answer answer) { m_answer = std::move(answer); }
    int runs = 0;

private:
    QPopupRunner::DialogResponder m_previous;
    Answer m_answer;
};

} // namespace tolmarc::test
