/*
 * Two dialogs that edit lists of names and leave storing them to the caller. The column dialog
 * works on its own copy, m_names, and writes the fields into it only when the user saves. The
 * event type dialog keeps no list besides its table, and eventTypeNames() reads the cells whenever
 * it is called, so there the caller has to check the dialog's result before using the names.
 */
#include "client/plugins/pos/posnamedialogs.h"

#include "client/shell/prompt.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

QPosColumnsDialog::QPosColumnsDialog(const QPosColumnNames &names, QWidget *parent)
    : QDialog(parent)
    , m_names(names)
{
    setObjectName(QStringLiteral("QPosColumnsDialog"));
    setWindowTitle(tr("POS Column Names"));
    resize(511, 284);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    const QString labels[8] = {tr("Value column 1:"), tr("Value column 2:"), tr("Value column 3:"),
        tr("Value column 4:"), tr("Data column 1:"), tr("Data column 2:"), tr("Data column 3:"),
        tr("Data column 4:")};
    // Rows 0 to 3 are the value names and rows 4 to 7 the data names, and i is the index within
    // each group. Row 5 has i = 1, so it gets the name "dataEdit_2" and shows and stores the
    // second data name.
    for (int row = 0; row < 8; ++row) {
        auto *label = new QLabel(labels[row], this);
        label->setObjectName(
            row == 0 ? QStringLiteral("label") : QStringLiteral("label_%1").arg(row + 1));
        auto *edit = new QLineEdit(this);
        const int i = row % 4;
        const QString base = row < 4 ? QStringLiteral("valueEdit") : QStringLiteral("dataEdit");
        edit->setObjectName(i == 0 ? base : base + QStringLiteral("_%1").arg(i + 1));
        edit->setText(row < 4 ? names.valueNames[i] : names.dataNames[i]);
        (row < 4 ? m_valueEdits : m_dataEdits)[i] = edit;
        form->addRow(label, edit);
    }
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QPosColumnsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Copies all fields before closing, so m_names is up to date when the dialog reports its result.
// Cancelling goes to QDialog::reject() and leaves the names as they were passed in.
void QPosColumnsDialog::accept()
{
    for (int i = 0; i < 4; ++i) {
        m_names.valueNames[i] = m_valueEdits[i]->text();
        m_names.dataNames[i] = m_dataEdits[i]->text();
    }
    QDialog::accept();
}

QPosEventTypesConfigView::QPosEventTypesConfigView(const QStringList &names, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QPosEventTypesConfigView"));
    setWindowTitle(tr("POS Event Types"));
    resize(420, 680);
    auto *layout = new QVBoxLayout(this);
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("tableWidget"));
    m_table->setColumnCount(1);
    m_table->setHorizontalHeaderItem(0, new QTableWidgetItem(tr("name")));
    m_table->horizontalHeader()->setVisible(false);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setDefaultSectionSize(40);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setShowGrid(false);
    m_table->setCornerButtonEnabled(false);
    m_table->setRowCount(names.size());
    // The row number is the position in the list, and eventTypeNames() returns the names in the
    // same order.
    for (int row = 0; row < names.size(); ++row) {
        auto *item = new QTableWidgetItem(names.at(row));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
        m_table->setItem(row, 0, item);
    }
    layout->addWidget(m_table);
    auto *row = new QHBoxLayout;
    auto *count = new QPushButton(tr("Change count ..."), this);
    count->setObjectName(QStringLiteral("countButton"));
    connect(count, &QPushButton::clicked, this, &QPosEventTypesConfigView::changeCount);
    row->addWidget(count);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    row->addWidget(buttons);
    layout->addLayout(row);
}

QStringList QPosEventTypesConfigView::eventTypeNames() const
{
    QStringList names;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem *item = m_table->item(row, 0);
        // Rows added by changeCount() have no item until the user types in them. They yield an
        // empty name, so the list is as long as the table and the later positions do not shift.
        names.append(item ? item->text() : QString());
    }
    return names;
}

void QPosEventTypesConfigView::changeCount()
{
    bool ok = false;
    // The table may start with fewer rows than the minimum, as with an empty list, so the proposed
    // value is raised to the permitted range.
    const int count = QPrompt::getInt(this, tr("POS events"), tr("Enter pos event count :"),
        std::max(m_table->rowCount(), kMinimumCount), kMinimumCount, kMaximumCount, 1, &ok);
    if (ok)
        m_table->setRowCount(count);
}
