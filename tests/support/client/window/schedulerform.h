#pragma once

// Opens a scheduler item form for a test as the task editor does: created by
// its view name through the shell's view manager, given the task, the item
// and the scheduler object, loaded and shown (not run modally); and the OK
// button of a form's box "buttonBox".

#include "client/shell/kivinterface.h"
#include "client/shell/scheduleritemconfiginterface.h"
#include "client/shell/viewmanager.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

template <class Form>
std::unique_ptr<Form> openSchedulerForm(KivInterface &shell, const QString &view,
    const QString &task, const QString &item, const QString &schedulerObject)
{
    std::unique_ptr<Form> form(
        qobject_cast<Form *>(shell.viewManager()->createView(nullptr, view, nullptr, nullptr, {})));
    EXPECT_TRUE(form) << view.toStdString();
    if (!form)
        return form;
    form->setTaskId(task);
    form->setItemId(item);
    form->setSchedulerObject(schedulerObject);
    form->loadItem();
    form->show();
    return form;
}

inline QPushButton *schedulerFormOk(QWidget *form)
{
    auto *buttons = form->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    return buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
}

} // namespace tolmarc::test
