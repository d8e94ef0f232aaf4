// The view host dialog with a view that asks for an Apply button: its buttons,
// what each does, the context the view sees and the text shown for a view
// the console does not have.

#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewwidget.h"
#include "client/widgets/viewhostdialog.h"
#include "tests/support/client/widgets/coreshell.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A view that asks its host for an Apply button when the context says so.
class ApplyingView : public QViewWidget
{
public:
    ApplyingView(KivInterface *, const QString &name, LocalSettingsInterface *local,
        GlobalSettingsInterface *global, const QHash<QString, QVariant> &context, QWidget *parent)
        : QViewWidget(name, local, global, context, parent)
    {
        seenContext = context;
        // The request travels as a dynamic property on the parent and is set during construction,
        // so the host can read it as soon as the view has been created.
        if (parent && context.value(QStringLiteral("wantsApply")).toBool())
            parent->setProperty("applyButton", true);
    }
    // Static because the dialog creates the view itself and the test holds no pointer to it. Each
    // new view overwrites the value.
    static inline QHash<QString, QVariant> seenContext;
};

// Finds the box by its object name; renaming it in the dialog would make this a null dereference.
QDialogButtonBox::StandardButtons buttonsOf(const QViewHostDialog &dialog)
{
    return dialog.findChild<QDialogButtonBox *>("buttonBox")->standardButtons();
}

} // namespace

// Apply appears only if the view asks for it and the caller allows it; otherwise the dialog has OK
// and Cancel. OK applies and accepts, Apply applies and leaves the dialog open, Close accepts
// without applying, and Cancel rejects.
TEST(ViewHostDialog, ButtonsFollowTheViewAndTheCallerAndEachButtonAppliesClosesOrStays)
{
    tolmarc::test::CoreShell core;
    QViewManager views;
    core.shell.viewService = &views;
    ASSERT_TRUE(views.registerView(QStringLiteral("ApplyingView"), QString(), QString(), QString(),
        new QViewFactory<ApplyingView>(&core.shell, 0)));

    using B = QDialogButtonBox;
    const struct
    {
        const char *name;
        const char *view;
        bool wantsApply;
        bool allowApply;
        B::StandardButtons buttons;
        B::StandardButton pressed;
        int applies;
        int accepted; // 1 accepted, 0 rejected, -1 still open
    } cases[] = {
        {"apply view, allowed, OK", "ApplyingView", true, true, B::Apply | B::Close | B::Ok, B::Ok,
            1, 1},
        {"apply view, allowed, Apply", "ApplyingView", true, true, B::Apply | B::Close | B::Ok,
            B::Apply, 1, -1},
        {"apply view, allowed, Close", "ApplyingView", true, true, B::Apply | B::Close | B::Ok,
            B::Close, 0, 1},
        {"apply view, not allowed, OK", "ApplyingView", true, false, B::Ok | B::Cancel, B::Ok, 1,
            1},
        {"apply view, not allowed, Cancel", "ApplyingView", true, false, B::Ok | B::Cancel,
            B::Cancel, 0, 0},
        {"plain view, allowed, OK", "ApplyingView", false, true, B::Ok | B::Cancel, B::Ok, 1, 1},
        {"unknown view, Cancel", "NoSuchView", false, true, B::Ok | B::Cancel, B::Cancel, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // window7 is there to be overridden; the checks after the loop expect window1 in its
        // place.
        QHash<QString, QVariant> context {{QStringLiteral("wantsApply"), c.wantsApply},
            {QStringLiteral("window"), QStringLiteral("window7")}};
        QViewHostDialog dialog(QLatin1String(c.view), QStringLiteral("Ports"), core.services(),
            nullptr, context, c.allowApply);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ports"));
        EXPECT_EQ(buttonsOf(dialog), c.buttons);
        // The spies are attached before the click, since they record only what is emitted after
        // their creation.
        QSignalSpy applies(&dialog, &QViewHostDialog::apply);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(c.pressed)->click();
        EXPECT_EQ(applies.count(), c.applies);
        // For the value -1 both this and the next line expect zero signals, which is how a dialog
        // that stays open is recognised.
        EXPECT_EQ(accepted.count(), c.accepted == 1 ? 1 : 0);
        EXPECT_EQ(rejected.count(), c.accepted == 0 ? 1 : 0);
    }

    // The view saw the dialog's own context over the caller's values.
    EXPECT_EQ(ApplyingView::seenContext.value(QStringLiteral("window")).toString(),
        QStringLiteral("window1"));
    EXPECT_EQ(ApplyingView::seenContext.value(QStringLiteral("winnum")).toInt(), 0);
    EXPECT_EQ(ApplyingView::seenContext.value(QStringLiteral("archmode")).toInt(), 0);
    EXPECT_EQ(ApplyingView::seenContext.value(QStringLiteral("archnum")).toInt(), 0);
    // Checks the key and not its value: the last case creates no ApplyingView, so the context seen
    // is that of the plain view, where wantsApply is false.
    EXPECT_TRUE(ApplyingView::seenContext.contains(QStringLiteral("wantsApply")));

    QViewHostDialog unknown(
        QStringLiteral("NoSuchView"), QString(), core.services(), nullptr, {}, true);
    auto *label = qobject_cast<QLabel *>(unknown.hostedWidget());
    // The cast gives null for any widget other than a label, so the test stops here before reading
    // the text.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(),
        QStringLiteral(
            "Error displaying view ! This view is not supported in this application version."));
}
