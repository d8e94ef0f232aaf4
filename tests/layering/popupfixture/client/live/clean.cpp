// Loops through the runner, counted loops and text that only looks like one.
int QCleanDialog::exec()
{
    return QDialog::exec();
}

void clean(QMenu &menu, QDrag *drag, QDialog &dialog)
{
    QPopupRunner::execMenu(&menu, QCursor::pos());
    QPopupRunner::execDrag(drag, Qt::CopyAction);
    QPopupRunner::execDialog(&dialog);
    QPrompt::warning(nullptr, "Title", "menu.exec(pos) in a text");
    // dialog.exec() in a comment
    QPrompt::enterLoop();
    dialog.exec();
    QPrompt::leaveLoop();
}
