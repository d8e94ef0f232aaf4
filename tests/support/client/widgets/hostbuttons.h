#pragma once

// The Apply button of a view host dialog, found by its button box's object
// name; null, and the test fails, when the dialog shows none. clickApply
// clicks it.

#include "client/widgets/viewhostdialog.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tolmarc::test {

inline QPushButton *applyButton(QViewHostDialog &host)
{
    auto *buttons = host.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QPushButton *apply = buttons ? buttons->button(QDialogButtonBox::Apply) : nullptr;
    EXPECT_TRUE(apply) << "the view host dialog shows no Apply button";
    return apply;
}

inline void clickApply(QViewHostDialog &host)
{
    if (QPushButton *apply = applyButton(host))
        apply->click();
}

} // namespace tolmarc::test
