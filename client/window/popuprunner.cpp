/*
 * Runs menus, dialogs and drags either in their own modal loop or through an installed responder,
 * and delays deleting widgets while such a loop runs. The exec functions count their loops through
 * LoopScope in QPrompt, and retireWidget() reads that count to delete at once or to wait on a
 * timer. The responders and the list of waiting widgets are statics shared by the whole process.
 */
#include "client/window/popuprunner.h"

#include "client/shell/prompt.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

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

// A menu or dialog on the stack must not be a child of a widget that may be
// deleted while it runs: it moves to the top-level window.
void moveToStackParent(QWidget *widget)
{
    QWidget *parent = widget->parentWidget();
    QWidget *top = QPrompt::stackParent(parent);
    // The flags are passed again because setParent() without them clears the window flags, which
    // would embed the menu or dialog in its new parent.
    if (parent && top != parent)
        widget->setParent(top, widget->windowFlags());
}

// Guarded pointers, since a parent may delete a widget while it waits here.
QList<QPointer<QWidget>> &retired()
{
    static QList<QPointer<QWidget>> widgets;
    return widgets;
}

// Polls every 20 ms while a loop runs; otherwise it waits for the next pass of the event loop.
void deleteWhenNoLoopRuns(const QPointer<QWidget> &widget)
{
    QTimer::singleShot(QPrompt::runningLoops() > 0 ? 20 : 0, [widget] {
        if (!widget)
            return;
        // The timer can fire inside a modal loop, so the count is checked again before deleting.
        if (QPrompt::runningLoops() > 0) {
            deleteWhenNoLoopRuns(widget);
            return;
        }
        retired().removeAll(widget);
        delete widget.data();
    });
}

} // namespace

namespace QPopupRunner {

LoopScope::LoopScope()
{
    QPrompt::enterLoop();
}

LoopScope::~LoopScope()
{
    QPrompt::leaveLoop();
}

void retireWidget(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    QWidget *top = widget->window();
    // Closing a popup may open none, but a bound keeps a misbehaving one
    // from holding this here.
    for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(candidate);
        if (!dialog || !dialog->isVisible())
            continue;
        for (QWidget *owner = dialog->parentWidget(); owner; owner = owner->parentWidget()) {
            // The window counts as owner too, because moveToStackParent() may have taken the
            // widget out of the dialog's parent chain.
            if (owner == top || owner == widget) {
                dialog->reject();
                break;
            }
        }
    }
    // Nothing below this call runs a loop: it goes now, as it always did.
    if (QPrompt::runningLoops() == 0) {
        delete widget;
        return;
    }
    retired().append(widget);
    deleteWhenNoLoopRuns(widget);
}

void deleteRetiredWidgets()
{
    // The list is emptied first, so a destructor that reaches it finds no stale entries. Timers
    // still pending find a null pointer and stop.
    const QList<QPointer<QWidget>> widgets = std::exchange(retired(), {});
    for (const QPointer<QWidget> &widget : widgets)
        delete widget.data();
}

MenuResponder setMenuResponder(MenuResponder responder)
{
    MenuResponder before = std::move(menuResponder());
    menuResponder() = std::move(responder);
    return before;
}

DialogResponder setDialogResponder(DialogResponder responder)
{
    DialogResponder before = std::move(dialogResponder());
    dialogResponder() = std::move(responder);
    return before;
}

DragResponder setDragResponder(DragResponder responder)
{
    DragResponder before = std::move(dragResponder());
    dragResponder() = std::move(responder);
    return before;
}

QAction *execMenu(QMenu *menu, const QPoint &globalPos)
{
    moveToStackParent(menu);
    if (!menuResponder()) {
        const LoopScope loop;
        return menu->exec(globalPos);
    }
    QAction *chosen = menuResponder()(menu);
    // QMenu::exec() triggers the chosen action itself; a responder only returns it, so that is
    // done here.
    if (chosen)
        chosen->trigger();
    return chosen;
}

int execDialog(QDialog *dialog)
{
    moveToStackParent(dialog);
    if (!dialogResponder()) {
        const LoopScope loop;
        return dialog->exec();
    }
    const int result = dialogResponder()(dialog);
    // Makes result() agree with the returned code, as after exec(); it emits neither accepted nor
    // rejected.
    dialog->setResult(result);
    return result;
}

Qt::DropAction execDrag(QDrag *drag, Qt::DropActions supported, Qt::DropAction defaultAction)
{
    if (dragResponder())
        return dragResponder()(drag);
    const LoopScope loop;
    return drag->exec(supported, defaultAction);
}

} // namespace QPopupRunner
