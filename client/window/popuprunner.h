#pragma once

// Runs the console's pop-up menus, modal dialogs and drags. By default the
// menu, dialog or drag runs its own modal loop; a test installs a responder
// that sees the built menu, dialog or drag and answers instead.
//
// GUI thread only.

#include <QPoint>
#include <Qt>

#include <functional>

class QAction;
class QDialog;
class QDrag;
class QMenu;
class QWidget;

namespace QPopupRunner {
using MenuResponder = std::function<QAction *(QMenu *menu)>;
using DialogResponder = std::function<int(QDialog *dialog)>;
using DragResponder = std::function<Qt::DropAction(QDrag *drag)>;

// Each returns the responder installed before; an empty one restores the
// modal loops.
MenuResponder setMenuResponder(MenuResponder responder);
DialogResponder setDialogResponder(DialogResponder responder);
DragResponder setDragResponder(DragResponder responder);

// The chosen action (triggered), or null.
QAction *execMenu(QMenu *menu, const QPoint &globalPos);
// The dialog's result code.
int execDialog(QDialog *dialog);
// The drop's action, Qt::IgnoreAction when nothing took the drop.
Qt::DropAction execDrag(
    QDrag *drag, Qt::DropActions supported, Qt::DropAction defaultAction = Qt::IgnoreAction);

// Counts a modal loop that code runs itself (a progress dialog that waits
// for a command, a wizard): a widget retired meanwhile waits for it as for
// the runner's own. Such a loop runs inside one of these.
class LoopScope
{
public:
    LoopScope();
    ~LoopScope();
    LoopScope(const LoopScope &) = delete;
    LoopScope &operator=(const LoopScope &) = delete;
};

// Takes a widget out of use while a modal loop that its code started may
// still run: hides it, closes the pop-up menus and rejects the modal dialogs
// that are open over its window, and deletes it: at once when no such loop
// runs, else once none runs any more (from the event loop, after the code
// that ran the loop has returned). The widget keeps its parent until then.
void retireWidget(QWidget *widget);
// Deletes the retired widgets that are still waiting; for the shutdown, when
// no loop runs any more.
void deleteRetiredWidgets();
} // namespace QPopupRunner
