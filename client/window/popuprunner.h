#pragma once

// Runs the operator screens' pop-up menus and modal dialogs. By default the
// menu or dialog runs its own modal loop; a test installs a responder that
// sees the built menu or dialog and answers instead.
//
// GUI thread only.

#include <QPoint>

#include <functional>

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace QPopupRunner {
using MenuResponder = std::function<QAction *(QMenu *menu)>;
using DialogResponder = std::function<int(QDialog *dialog)>;

// Each returns the responder installed before; an empty one restores the
// modal loops.
MenuResponder setMenuResponder(MenuResponder responder);
DialogResponder setDialogResponder(DialogResponder responder);

// The chosen action (triggered), or null.
QAction *execMenu(QMenu *menu, const QPoint &globalPos);
// The dialog's result code.
int execDialog(QDialog *dialog);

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
