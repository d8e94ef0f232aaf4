#include "client/window/popuprunner.h"

#include <QAction>
#include <QDialog>
#include <QMenu>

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

} // namespace

namespace QPopupRunner {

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

QAction *execMenu(QMenu *menu, const QPoint &globalPos)
{
    if (!menuResponder())
        return menu->exec(globalPos);
    QAction *chosen = menuResponder()(menu);
    if (chosen)
        chosen->trigger();
    return chosen;
}

int execDialog(QDialog *dialog)
{
    if (!dialogResponder())
        return dialog->exec();
    const int result = dialogResponder()(dialog);
    dialog->setResult(result);
    return result;
}

} // namespace QPopupRunner
