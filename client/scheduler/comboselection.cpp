#include "client/scheduler/comboselection.h"

#include <QComboBox>

bool chooseStoredData(QComboBox *box, const QVariant &data, const QString *keepAs)
{
    int index = box->findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        if (!keepAs)
            return false;
        box->addItem(*keepAs, data);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
    return true;
}
