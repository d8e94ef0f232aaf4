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
} // namespace QPopupRunner
