/*
 * Lets the operator pick two different rows and an operator, and turns the choice into text. The
 * constructor fills both row boxes in one loop, so equal indexes mean the same row. The two slots
 * build on that: when one box lands on the other's row, the other moves on. Translated or readable
 * text is only shown, while the definition is made from the item data.
 */
#include "client/plugins/reports/additionalrowsdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QAdditionalRowsDialog::QAdditionalRowsDialog(const QHash<QString, QString> &rows, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QAdditionalRowsDialog"));
    setWindowTitle(tr("Additional row"));
    resize(532, 90);
    setMaximumHeight(90);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    auto *label = new QLabel(tr("Row name:"), this);
    label->setObjectName(QStringLiteral("rowNameLabel"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("rowNameLineEdit"));
    form->addRow(label, m_name);
    layout->addLayout(form);

    auto *boxes = new QHBoxLayout;
    boxes->setObjectName(QStringLiteral("horizontalLayout"));
    m_row1 = new QComboBox(this);
    m_row1->setObjectName(QStringLiteral("row1Box"));
    m_row1->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    m_operation = new QComboBox(this);
    m_operation->setObjectName(QStringLiteral("operationBox"));
    m_operation->setMaximumWidth(50);
    m_row2 = new QComboBox(this);
    m_row2->setObjectName(QStringLiteral("row2Box"));
    m_row2->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    boxes->addWidget(m_row1, 3);
    boxes->addWidget(m_operation, 1);
    boxes->addWidget(m_row2, 3);
    layout->addLayout(boxes);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The sign is shown translated; the definition keeps the sign itself.
    for (const char *sign : {"+", "-", "*", "/"})
        m_operation->addItem(tr(sign), QString::fromLatin1(sign));

    // The order is that of the hash, so it is unsorted, but it is the same in both boxes.
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
        m_row1->addItem(row.value(), row.key());
        m_row2->addItem(row.value(), row.key());
    }
    // Two different rows to start with, set before the slots are connected. Index 1 needs a second
    // row; the report view offers the dialog only with two or more.
    m_row1->setCurrentIndex(0);
    m_row2->setCurrentIndex(1);
    connect(m_row1, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &QAdditionalRowsDialog::row1Changed);
    connect(m_row2, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &QAdditionalRowsDialog::row2Changed);
}

QString QAdditionalRowsDialog::rowDefinition() const
{
    // The arg() call with three strings replaces the markers in one pass, so a percent sign inside
    // a row id is not taken for a marker.
    return QStringLiteral("%1;%2;%3")
        .arg(m_row1->currentData().toString(), m_operation->currentData().toString(),
            m_row2->currentData().toString());
}

QString QAdditionalRowsDialog::rowName() const
{
    return m_name->text();
}

void QAdditionalRowsDialog::row1Changed(int index)
{
    // With three rows and both boxes at 2, the other box goes to (2 + 1) % 3 = 0. That change
    // calls row2Changed(), which finds the indexes different and stops there.
    if (index == m_row2->currentIndex() && m_row2->count() > 0)
        m_row2->setCurrentIndex((index + 1) % m_row2->count());
}

void QAdditionalRowsDialog::row2Changed(int index)
{
    if (index == m_row1->currentIndex() && m_row1->count() > 0)
        m_row1->setCurrentIndex((index + 1) % m_row1->count());
}
