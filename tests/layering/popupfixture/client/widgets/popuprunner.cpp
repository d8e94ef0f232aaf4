// The runner itself runs the loops.
int execDialog(QDialog *dialog)
{
    return dialog->exec();
}
