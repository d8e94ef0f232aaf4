// Tests may run loops of their own.
void testLoop(QDialog &dialog)
{
    dialog.exec();
}
