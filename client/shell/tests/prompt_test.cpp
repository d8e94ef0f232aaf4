// The file, folder and number prompts: what a request carries to the
// responder and what the caller gets back for each answer.

#include "client/shell/prompt.h"

#include "tests/support/client/shell/promptrecorder.h"

#include <QWidget>

#include <gtest/gtest.h>

using tolmarc::test::PromptRecorder;

TEST(Prompt, PathPromptsCarryCaptionFolderAndFilterAndReturnTheChosenPath)
{
    QWidget parent;
    struct Case
    {
        QPromptRequest::Kind kind;
        // Wraps the three functions, whose parameters differ, in one form the loop can call.
        std::function<QString()> ask;
        QString filter;
    };
    const Case cases[] = {
        {QPromptRequest::OpenFile,
            [&] { return QPrompt::getOpenFileName(&parent, "Open", "/tmp/in", "Images (*.png)"); },
            "Images (*.png)"},
        {QPromptRequest::SaveFile,
            [&] { return QPrompt::getSaveFileName(&parent, "Open", "/tmp/in", "Videos (*.avi)"); },
            "Videos (*.avi)"},
        {QPromptRequest::Directory,
            [&] { return QPrompt::getExistingDirectory(&parent, "Open", "/tmp/in"); }, QString()},
    };
    for (const Case &c : cases) {
        // A new recorder for each case keeps the count at three and makes front() this case's own
        // first request. It is not passed to QPrompt, which has to find it as the current
        // responder.
        PromptRecorder prompts;
        prompts.queueText("/tmp/chosen");
        EXPECT_EQ(c.ask(), "/tmp/chosen");
        // Not accepted: nothing is chosen, whatever text the answer holds.
        QPromptAnswer cancelled;
        // accepted keeps its default here, so the text must be ignored although it is set.
        cancelled.text = "/tmp/ignored";
        prompts.queue(cancelled);
        EXPECT_EQ(c.ask(), QString());
        // The recorder's default refuses.
        EXPECT_EQ(c.ask(), QString());
        // Each of the three calls makes exactly one request, even when it is refused; front()
        // below needs at least one.
        ASSERT_EQ(prompts.requests().size(), 3);
        const QPromptRequest &request = prompts.requests().front();
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.parent, &parent);
        EXPECT_EQ(request.title, "Open");
        EXPECT_EQ(request.folder, "/tmp/in");
        EXPECT_EQ(request.filter, c.filter);
    }
}

TEST(Prompt, NumberPromptKeepsTheRangeAndGivesTheStartValueWhenCancelled)
{
    PromptRecorder prompts;
    bool ok = false;
    struct Case
    {
        bool accept;
        int answer;
        int expected;
        bool ok;
    };
    const Case cases[] = {
        {true, 42, 42, true}, {true, 1000, 100, true}, // above the range: its maximum
        {true, -5, 1, true}, // below: its minimum
        {false, 42, 10, false}, // cancelled: the start value
    };
    for (const Case &c : cases) {
        QPromptAnswer answer;
        answer.accepted = c.accept;
        answer.number = c.answer;
        prompts.queue(answer);
        // The arguments are start 10, range 1 to 100 and step 5: 1000 becomes 100, -5 becomes 1,
        // and the cancelled 42 is dropped for 10.
        EXPECT_EQ(QPrompt::getInt(nullptr, "Days", "Keep for", 10, 1, 100, 5, &ok), c.expected)
            << c.answer;
        // The flag is written either way: it must go back to false in the last case after three
        // times true.
        EXPECT_EQ(ok, c.ok);
    }
    // The recorder lives across the cases, which ask the same question, so the first request
    // stands for them all.
    const QPromptRequest &request = prompts.requests().front();
    EXPECT_EQ(request.kind, QPromptRequest::Integer);
    EXPECT_EQ(request.title, "Days");
    EXPECT_EQ(request.text, "Keep for");
    EXPECT_EQ(request.number, 10);
    EXPECT_EQ(request.minimum, 1);
    EXPECT_EQ(request.maximum, 100);
    EXPECT_EQ(request.step, 5);
}
