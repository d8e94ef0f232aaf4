/*
 * Helpers that put a scheduler item's stored value into a combo box, either as the data of a plain
 * entry or as the selected object of an item document.
 */
#include "client/scheduler/comboselection.h"

#include "client/widgets/xmlcombobox.h"

#include <QComboBox>
#include <QDomDocument>

bool chooseStoredData(QComboBox *box, const QVariant &data, const QString *keepAs)
{
    int index = box->findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        if (!keepAs)
            return false;
        box->addItem(*keepAs, data);
        // addItem() appends, so the new entry's index is the count minus one: after three entries
        // it is 3.
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
    return true;
}

QXmlComboBox *itemComboBox(QWidget *parent, IconManagerInterface &icons, const QString &objectName)
{
    auto *combo = new QXmlComboBox(parent, &icons);
    combo->setObjectName(objectName);
    return combo;
}

void showItemDocument(QXmlComboBox *combo, const QString &document, const QString &selected)
{
    QDomDocument parsed;
    parsed.setContent(document);
    combo->setContent(parsed.documentElement(), true);
    combo->setSelectedObject(selected);
}
