#pragma once

// Answers the console's modal dialogs (those run through the pop-up runner)
// for a test: each one by the function queued last, which fills and accepts
// or rejects it; a dialog without a queued function is a test failure and is
// rejected.

#include "client/widgets/popuprunner.h"

#include <QDialog>

#include <gtest/gtest.h>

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

} // namespace tolmarc::test
