#pragma once

// Runs the console's pop-up menus, modal dialogs, waits and drags. By default
// each runs its own modal loop; an installed responder sees the
// built menu, dialog or drag and answers instead. Either way the loop is
// counted (QPrompt::runningLoops), and a page that the window replaces while
// one runs is retired: hidden, its menus, dialogs and drag ended, and deleted
// only once the last loop has returned.
//
// After a call returns, the caller may be on a retired page: it must not use
// what the connection took with it (QPrompt::isRetired tells).
//
// GUI thread only.

#include <QPoint>
#include <Qt>

#include <functional>

class QAction;
class QDialog;
class QDrag;
class QMenu;
class QObject;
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

// The chosen action (triggered), or null. Over a retired widget nothing
// opens, and a menu whose widget was retired while it ran chose nothing:
// null.
QAction *execMenu(QMenu *menu, const QPoint &globalPos);
// The dialog's result code; over a retired widget the dialog does not open,
// and one whose widget was retired while it ran is rejected.
int execDialog(QDialog *dialog);
// A wait with a dialog of its own (the command wait, the first-run wizard):
// always its own loop, which no responder answers, counted as the others.
int execWait(QDialog *dialog);
// The drop action; Qt::IgnoreAction when the drag was ended, or when its
// source is retired.
Qt::DropAction execDrag(
    QDrag *drag, Qt::DropActions supported, Qt::DropAction defaultAction = Qt::IgnoreAction);

// True when the widget, a widget it lies in or one it was opened from has
// been retired.
bool isRetired(const QWidget *widget);

// Takes a page out of use while a modal loop that its code started may still
// run: hides it, marks it retired, closes the pop-up menus, rejects the modal
// dialogs and ends the drag that are open over its window (or, with
// onlyItsOwn, only those opened from the widget), and deletes it: at once
// when no such loop runs, else once none runs any more (from the event loop,
// after the code that ran the loop has returned). The widget keeps its
// parent until then.
void retireWidget(QWidget *widget, bool onlyItsOwn = false);
// Runs the function (with the context object still there) at once when no
// loop runs, else from the event loop once none runs any more.
void whenNoLoopRuns(QObject *context, std::function<void()> function);
// For a teardown that would free what a running loop returns into (a lost
// server's disconnect): runs the function at once when no loop runs; else
// ends every menu, modal dialog, question, wait and drag that runs, answers
// every one that starts meanwhile as cancelled (QPrompt::setEndingLoops),
// and runs the function from the event loop once the outermost loop has
// returned. Nothing is hidden or deleted before: what the loops return into
// stays whole until they have.
void endLoopsThen(QObject *context, std::function<void()> function);
// Whether a teardown waits for the loops to end.
bool isEndingLoops();
// Deletes the retired widgets that are still waiting; for the shutdown, when
// no loop runs any more.
void deleteRetiredWidgets();
} // namespace QPopupRunner
