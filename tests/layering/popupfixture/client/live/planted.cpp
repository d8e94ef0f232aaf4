// Raw modal loops: each line marked "raw" must be reported.
void planted(QMenu &menu, QMenu *popup, QDrag *drag, QDialog &dialog)
{
    menu.exec(QCursor::pos()); // raw
    popup->exec(QPoint(1, 2)); // raw
    drag->exec(Qt::CopyAction | Qt::MoveAction); // raw
    if (dialog.exec() != QDialog::Accepted) // raw
        return;
    QMessageBox::warning(nullptr, "Title", "Text"); // raw
    const QString name = QFileDialog::getOpenFileName(nullptr, "Open"); // raw
}

int QPlantedDialog::run()
{
    return exec(); // raw
}
