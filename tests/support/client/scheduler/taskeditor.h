#pragma once

// The task editor as a test drives it: opened through the shell's view
// manager on a scheduler object and shown at a size that shows every list;
// tasks added through its add button, whose dialog the test answers (through
// whichever dialog responder it uses) with nameNewTask; a task chosen by a
// click on its row, as a user chooses it.

#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/shell/kivinterface.h"
#include "client/shell/viewmanager.h"

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tolmarc::test {

// The editor of the page "SchedulerConfigView.<schedulerObject>", shown;
// null (and a failure) when the view manager does not make it.
inline std::unique_ptr<QSchedulerConfigView> openTaskEditor(
    KivInterface &shell, const QString &schedulerObject)
{
    std::unique_ptr<QSchedulerConfigView> editor(
        qobject_cast<QSchedulerConfigView *>(shell.viewManager()->createView(nullptr,
            QStringLiteral("SchedulerConfigView.") + schedulerObject, nullptr, nullptr, {})));
    EXPECT_TRUE(editor) << schedulerObject.toStdString();
    if (editor) {
        editor->resize(1000, 700);
        editor->show();
    }
    return editor;
}

// The answer to the new task's dialog: the name, enabled when asked (else
// the dialog's own choice), and OK.
inline std::function<void(QDialog *)> nameNewTask(const QString &name, bool enabled = false)
{
    return [name, enabled](QDialog *dialog) {
        auto *task = qobject_cast<QSetTaskItemDialog *>(dialog);
        ASSERT_NE(task, nullptr) << dialog->metaObject()->className();
        task->setName(name);
        if (enabled)
            task->setTaskEnabled(true);
        task->findChild<QPushButton *>("okButton")->click();
    };
}

inline QTableWidget *taskTable(QSchedulerConfigView &editor)
{
    return editor.findChild<QTableWidget *>(QStringLiteral("taskTable"));
}

// Presses the add button; the number of tasks listed afterwards.
inline int addTask(QSchedulerConfigView &editor)
{
    editor.findChild<QToolButton *>(QStringLiteral("addTaskButton"))->click();
    return taskTable(editor)->rowCount();
}

// Clicks the first cell of the task's row.
inline void clickTask(QSchedulerConfigView &editor, int row)
{
    QTableWidget *table = taskTable(editor);
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, 0)).center());
}

} // namespace tolmarc::test
