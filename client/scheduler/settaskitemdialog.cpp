/*
 * Builds a small form for a name and a check box and passes their values through setters and
 * getters. The constructor makes every widget, so the accessors work from then on. The buttons set
 * only the dialog's result, so a caller has to check that before it takes the values.
 */
#include "client/scheduler/settaskitemdialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QSetTaskItemDialog::QSetTaskItemDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QSetTaskItemDialog"));
    setWindowTitle(tr("Task info"));
    resize(392, 107);
    auto *grid = new QGridLayout(this);
    auto *label = new QLabel(tr("Name:"), this);
    m_name = new QLineEdit(this);
    // The object names are how the scheduler test reaches the widgets, for example "okButton".
    m_name->setObjectName(QStringLiteral("nameEdit"));
    m_enabled = new QCheckBox(tr("Enabled"), this);
    m_enabled->setObjectName(QStringLiteral("enabledCheckBox"));
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(m_enabled, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    // Spans both columns, so that the stretch pushes the buttons to the right edge.
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(m_ok, &QPushButton::released, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::released, this, &QDialog::reject);
}

QSetTaskItemDialog::~QSetTaskItemDialog() = default;

void QSetTaskItemDialog::setName(const QString &name)
{
    m_name->setText(name);
}

QString QSetTaskItemDialog::name() const
{
    return m_name->text();
}

void QSetTaskItemDialog::setTaskEnabled(bool enabled)
{
    m_enabled->setChecked(enabled);
}

bool QSetTaskItemDialog::isTaskEnabled() const
{
    return m_enabled->checkState() == Qt::Checked;
}
