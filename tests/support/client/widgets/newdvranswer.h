#pragma once

// Answering the new-recorder dialog in a dialog responder: fills it with the
// record and, when given, the address the recorder reports to, and accepts
// it. Any other dialog is rejected.

#include "client/widgets/dvrdialogs.h"

#include <QDialog>
#include <QLineEdit>
#include <QString>

namespace tolmarc::test {

inline int answerNewDvr(QDialog *dialog, const QDvrInfo &dvr, const QString &serverAddress = {})
{
    auto *add = qobject_cast<QNewDvrDialog *>(dialog);
    if (!add)
        return int(QDialog::Rejected);
    add->setDvr(dvr);
    if (!serverAddress.isEmpty())
        add->findChild<QLineEdit *>("serverAddressEdit")->setText(serverAddress);
    add->accept();
    return add->result();
}

} // namespace tolmarc::test
