#pragma once

// Choosing the stored value of a scheduler item in a combo box.
//
// GUI thread only.

#include <QString>
#include <QVariant>

class IconManagerInterface;
class QComboBox;
class QWidget;
class QXmlComboBox;

// Makes the entry whose data equals the value current (exact match) and
// returns true. When none does: with keepAs given, adds an entry of that
// text for the value and makes it current, so that the value goes back
// unchanged; else leaves the choice as it is and returns false.
bool chooseStoredData(QComboBox *box, const QVariant &data, const QString *keepAs = nullptr);

// A combo box of an item document named objectName, with the console's icons.
QXmlComboBox *itemComboBox(QWidget *parent, IconManagerInterface &icons, const QString &objectName);
// Fills the combo box from the text of an item document, its root shown,
// and selects the object (nothing when no item has it).
void showItemDocument(QXmlComboBox *combo, const QString &document, const QString &selected);
