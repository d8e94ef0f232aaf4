#include "client/widgets/popuprunner.h"

#include "client/shell/prompt.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

constexpr int kRetryMs = 20;

QPopupRunner::MenuResponder &menuResponder()
{
    static QPopupRunner::MenuResponder responder;
    return responder;
}

QPopupRunner::DialogResponder &dialogResponder()
{
    static QPopupRunner::DialogResponder responder;
    return responder;
}

QPopupRunner::DragResponder &dragResponder()
{
    static QPopupRunner::DragResponder responder;
    return responder;
}

// The drags that run at present, innermost last.
QList<QPointer<QDrag>> &runningDrags()
{
    static QList<QPointer<QDrag>> drags;
    return drags;
}

// A menu or dialog on the stack must not be a child of a widget that may be
// deleted while it runs: it moves to the top-level window, remembering where
// it was opened from.
void moveToStackParent(QWidget *widget)
{
    QWidget *parent = widget->parentWidget();
    QWidget *top = QPrompt::stackParent(parent);
    if (parent && top != parent) {
        if (!QPrompt::openedFrom(widget))
            QPrompt::setOpenedFrom(widget, parent);
        widget->setParent(top, widget->windowFlags());
    }
}

QList<QPointer<QWidget>> &retired()
{
    static QList<QPointer<QWidget>> widgets;
    return widgets;
}

// Whether the pop-up lies in, or was opened from, the widget.
bool belongsTo(const QWidget *popup, const QWidget *widget)
{
    for (int steps = 0; popup && steps < 256; ++steps) {
        if (popup == widget)
            return true;
        const QWidget *from = QPrompt::openedFrom(popup);
        popup = from ? from : popup->parentWidget();
    }
    return false;
}

// Teardowns waiting for the loops to end.
int &pendingEndings()
{
    static int count = 0;
    return count;
}

// Closes the pop-up menus, rejects the modal dialogs and ends the drag
// that run at present, whatever opened them.
void closeRunningLoops()
{
    for (int i = 0; i < 16; ++i) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(candidate);
        if (dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
    for (const QPointer<QDrag> &drag : runningDrags()) {
        if (drag) {
            QDrag::cancel();
            break;
        }
    }
}

void waitForLoopsToEnd(const QPointer<QObject> &guard, std::function<void()> function)
{
    if (guard && QPrompt::runningLoops() > 0) {
        // A loop that a lower layer opened while the first were ended.
        closeRunningLoops();
        QTimer::singleShot(kRetryMs, [guard, function = std::move(function)]() mutable {
            waitForLoopsToEnd(guard, std::move(function));
        });
        return;
    }
    --pendingEndings();
    QPrompt::setEndingLoops(pendingEndings() > 0);
    if (guard)
        function();
}

} // namespace

namespace QPopupRunner {

void endLoopsThen(QObject *context, std::function<void()> function)
{
    if (QPrompt::runningLoops() == 0) {
        function();
        return;
    }
    ++pendingEndings();
    QPrompt::setEndingLoops(true);
    closeRunningLoops();
    const QPointer<QObject> guard(context);
    QTimer::singleShot(kRetryMs, [guard, function = std::move(function)]() mutable {
        waitForLoopsToEnd(guard, std::move(function));
    });
}

bool isEndingLoops()
{
    return pendingEndings() > 0;
}

void whenNoLoopRuns(QObject *context, std::function<void()> function)
{
    if (QPrompt::runningLoops() == 0) {
        function();
        return;
    }
    const QPointer<QObject> guard(context);
    QTimer::singleShot(kRetryMs, [guard, function = std::move(function)]() mutable {
        if (!guard)
            return;
        whenNoLoopRuns(guard.data(), std::move(function));
    });
}

bool isRetired(const QWidget *widget)
{
    return QPrompt::isRetired(widget);
}

void retireWidget(QWidget *widget, bool onlyItsOwn)
{
    if (!widget)
        return;
    widget->hide();
    QPrompt::markRetired(widget);
    QWidget *top = onlyItsOwn ? widget : widget->window();
    // Closing a popup may open none, but a bound keeps a misbehaving one
    // from holding this here.
    for (int i = 0; i < 16; ++i) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup || (onlyItsOwn && !belongsTo(popup, widget)))
            break;
        popup->close();
    }
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(candidate);
        if (dialog && dialog->isVisible() && dialog != top && belongsTo(dialog, top))
            dialog->reject();
    }
    // A drag grabs the pointer until it is dropped: it ends here.
    for (const QPointer<QDrag> &drag : runningDrags()) {
        if (drag && (!onlyItsOwn || belongsTo(qobject_cast<QWidget *>(drag->source()), widget))) {
            QDrag::cancel();
            break;
        }
    }
    // Nothing below this call runs a loop: it goes now, as it always did.
    if (QPrompt::runningLoops() == 0) {
        delete widget;
        return;
    }
    const QPointer<QWidget> guard(widget);
    retired().append(guard);
    whenNoLoopRuns(widget, [guard] {
        retired().removeAll(guard);
        delete guard.data();
    });
}

void deleteRetiredWidgets()
{
    const QList<QPointer<QWidget>> widgets = std::exchange(retired(), {});
    for (const QPointer<QWidget> &widget : widgets)
        delete widget.data();
}

MenuResponder setMenuResponder(MenuResponder responder)
{
    return std::exchange(menuResponder(), std::move(responder));
}

DialogResponder setDialogResponder(DialogResponder responder)
{
    return std::exchange(dialogResponder(), std::move(responder));
}

DragResponder setDragResponder(DragResponder responder)
{
    return std::exchange(dragResponder(), std::move(responder));
}

QAction *execMenu(QMenu *menu, const QPoint &globalPos)
{
    if (isRetired(menu))
        return nullptr;
    moveToStackParent(menu);
    const QPrompt::LoopScope loop;
    const QPointer<QMenu> guard(menu);
    QAction *chosen = nullptr;
    if (!menuResponder()) {
        chosen = menu->exec(globalPos);
    } else {
        chosen = menuResponder()(menu);
        if (chosen && guard && !isRetired(menu))
            chosen->trigger();
    }
    // The page that opened it went meanwhile: nothing was chosen.
    return guard && !isRetired(menu) ? chosen : nullptr;
}

namespace {

// A dialog's loop as the runner runs it: a retired dialog is rejected at
// once; else it moves to the window stack's parent and run(guard) runs its
// loop, counted, and the result stands unless the dialog or the page that
// opened it went meanwhile.
template <class Run> int runDialogLoop(QDialog *dialog, Run run)
{
    if (isRetired(dialog)) {
        dialog->setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    moveToStackParent(dialog);
    const QPrompt::LoopScope loop;
    const QPointer<QDialog> guard(dialog);
    const int result = run(guard);
    // The page that opened it went meanwhile: whatever it said is void.
    return guard && !isRetired(dialog) ? result : int(QDialog::Rejected);
}

} // namespace

int execDialog(QDialog *dialog)
{
    return runDialogLoop(dialog, [dialog](const QPointer<QDialog> &guard) {
        if (!dialogResponder())
            return dialog->exec();
        const int result = dialogResponder()(dialog);
        if (guard)
            dialog->setResult(result);
        return result;
    });
}

int execWait(QDialog *dialog)
{
    return runDialogLoop(dialog, [dialog](const QPointer<QDialog> &) { return dialog->exec(); });
}

Qt::DropAction execDrag(QDrag *drag, Qt::DropActions supported, Qt::DropAction defaultAction)
{
    if (isRetired(qobject_cast<QWidget *>(drag->source())))
        return Qt::IgnoreAction;
    const QPrompt::LoopScope loop;
    runningDrags().append(drag);
    const QPointer<QDrag> guard(drag);
    const Qt::DropAction result
        = dragResponder() ? dragResponder()(drag) : drag->exec(supported, defaultAction);
    runningDrags().removeAll(guard);
    runningDrags().removeAll(nullptr);
    if (!guard || isRetired(qobject_cast<QWidget *>(guard->source())))
        return Qt::IgnoreAction;
    return result;
}

} // namespace QPopupRunner
