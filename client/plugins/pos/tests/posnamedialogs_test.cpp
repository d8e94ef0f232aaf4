// The column names and event type names dialogs.

#include "client/plugins/pos/posnamedialogs.h"
#include "tests/support/client/shell/promptrecorder.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Drives the two name dialogs without running them modally: a test builds a dialog from names,
// changes it through its own method or child widgets, and reads the names back. Number questions
// go to a PromptRecorder, which has to exist before the dialog asks and answers from its queue.
// The numbered names are distinct, so a lost or moved entry shows up.
QStringList numbered(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("type %1").arg(i));
    return names;
}

TEST(PosNameDialogs, EventTypeCountChanges)
{
    // With 5 names the prompt offers the minimum, 19; accepting it keeps type 0 to type 4 and
    // appends 14 empty names. Going from 25 to 19 drops type 19 to type 24.
    const struct
    {
        int names;
        int answer; // 0: the count is not changed
        int offered;
        int expected;
    } cases[] = {
        {19, 0, 19, 19}, {19, 21, 19, 21}, {25, 19, 25, 19}, {5, 19, 19, 19}, {19, 100, 19, 100}};
    for (const auto &c : cases) {
        PromptRecorder prompts;
        QPosEventTypesConfigView dialog(numbered(c.names));
        if (c.answer) {
            prompts.queueNumber(c.answer);
            dialog.changeCount();
            ASSERT_EQ(prompts.requests().size(), 1);
            const QPromptRequest &asked = prompts.requests().first();
            EXPECT_EQ(asked.title, QStringLiteral("POS events"));
            EXPECT_EQ(asked.number, c.offered);
            EXPECT_EQ(asked.minimum, 19);
            EXPECT_EQ(asked.maximum, 100);
        }
        const QStringList names = dialog.eventTypeNames();
        // Fatal on a mismatch, because the loop below indexes up to the expected size.
        ASSERT_EQ(names.size(), c.expected) << c.names << " -> " << c.answer;
        for (int i = 0; i < c.expected; ++i)
            EXPECT_EQ(names[i], i < c.names ? QStringLiteral("type %1").arg(i) : QString());
    }
}

TEST(PosNameDialogs, CancelledCountKeepsTheNames)
{
    PromptRecorder prompts; // refuses the number dialog
    // 22 differs from the minimum of 19, so a fallback to the minimum would be noticed.
    QPosEventTypesConfigView dialog(numbered(22));
    dialog.changeCount();
    EXPECT_EQ(dialog.eventTypeNames(), numbered(22));
}

TEST(PosNameDialogs, ColumnNamesAreCopiedBackOnSave)
{
    QPosColumnNames names;
    names.valueNames = {QStringLiteral("Weight"), QStringLiteral("Bonus"), QString(), QString()};
    names.dataNames = {QString(), QStringLiteral("Shelf"), QString(), QStringLiteral("Lot")};
    QPosColumnsDialog dialog(names);
    // The first editor of a group has no number in its object name; dataEdit_4 belongs to index 3.
    auto *value1 = dialog.findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    auto *data4 = dialog.findChild<QLineEdit *>(QStringLiteral("dataEdit_4"));
    ASSERT_TRUE(value1 && data4);
    EXPECT_EQ(value1->text(), QStringLiteral("Weight"));
    EXPECT_EQ(data4->text(), QStringLiteral("Lot"));
    value1->clear();
    data4->setText(QStringLiteral("Batch"));
    // Cancelled edits stay out of the record.
    EXPECT_EQ(dialog.columnNames().valueNames[0], QStringLiteral("Weight"));
    // click() runs directly connected slots before it returns, so the result can be checked
    // without an event loop.
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QPosColumnNames edited = dialog.columnNames();
    EXPECT_EQ(edited.valueNames[0], QString());
    EXPECT_EQ(edited.valueNames[1], QStringLiteral("Bonus"));
    EXPECT_EQ(edited.dataNames[1], QStringLiteral("Shelf"));
    EXPECT_EQ(edited.dataNames[3], QStringLiteral("Batch"));
}

} // namespace
