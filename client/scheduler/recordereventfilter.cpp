/*
 * Builds the filter rows and converts between what they show and the stored numbers. The calls
 * have an order: reset() empties the lists, addRecorder() fills the recorder box, and show() comes
 * last, because it chooses among the entries present and adds one for a value it does not find.
 */
#include "client/scheduler/recordereventfilter.h"

#include "client/scheduler/comboselection.h"
#include "client/scheduler/scheduleritemconfigview.h"

#include "media/eventtexts.h"
#include "media/schemahelpers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

QRecorderEventFilter::QRecorderEventFilter(QFormLayout *form, QWidget *owner, const char *context)
    : m_context(context)
{
    auto tr = [this](const char *text) { return QCoreApplication::translate(m_context, text); };
    auto row
        = [&](const char *labelName, const QString &text, QWidget *field, const char *fieldName) {
              addNamedFormRow(form, owner, labelName, text, field, fieldName);
          };
    m_typeBox = new QComboBox(owner);
    row("eventTypeLabel", tr("Event type:"), m_typeBox, "eventTypeComboBox");
    m_severityBox = new QComboBox(owner);
    // The order is the encoding: the stored severity is the index minus one, so "All" is -1 and
    // "Critical" is 3.
    m_severityBox->addItems({tr("All"), tr("Report"), tr("Normal"), tr("Warning"), tr("Critical")});
    row("severityLabel", tr("Severity:"), m_severityBox, "severityComboBox");
    m_sourceSpinBox = new QSpinBox(owner);
    m_sourceSpinBox->setRange(0, 99);
    // The lowest value, 0, reads as "All" and is stored as -1; a shown 5 is stored as source 4.
    m_sourceSpinBox->setSpecialValueText(tr("All"));
    row("sourceNumberLabel", tr("Source number"), m_sourceSpinBox, "sourceNumberSpinBox");
    m_userEdit = new QLineEdit(owner);
    row("userLabel", tr("User:"), m_userEdit, "userLineEdit");
    m_dvrBox = new QComboBox(owner);
    row("dvrIdLabel", tr("DVR:"), m_dvrBox, "dvrComboBox");
}

void QRecorderEventFilter::reset()
{
    m_serverListed = false;
    m_typeBox->clear();
    m_typeBox->addItem(QCoreApplication::translate(m_context, "All"), 0);
    for (int code : dvrEventTypes())
        m_typeBox->addItem(dvrEventTypeText(code), code);
    m_dvrBox->clear();
}

void QRecorderEventFilter::addRecorder(const QString &id, const QString &name)
{
    m_dvrBox->addItem(name, id);
    // Noted for deviceId(), which then names the server whichever recorder is chosen.
    if (id == QLatin1String("tolmarc"))
        m_serverListed = true;
}

void QRecorderEventFilter::show(const Values &values)
{
    // A value the list lacks is kept as an entry of its own.
    if (!values.dvrId.isEmpty())
        chooseStoredData(m_dvrBox, values.dvrId, &values.dvrId);
    const QString typeText = QString::number(values.type);
    chooseStoredData(m_typeBox, values.type, &typeText);
    // The inverse of values(): severity 2 selects index 3, "Warning".
    m_severityBox->setCurrentIndex(values.severity + 1);
    m_sourceSpinBox->setValue(values.source + 1);
    m_userEdit->setText(values.user);
}

QRecorderEventFilter::Values QRecorderEventFilter::values() const
{
    Values shown;
    // With no entry in the box currentData() is invalid, and the id comes back empty.
    shown.dvrId = m_dvrBox->currentData().toString();
    shown.type = m_typeBox->currentData().toInt();
    shown.severity = m_severityBox->currentIndex() - 1;
    shown.source = m_sourceSpinBox->value() - 1;
    shown.user = m_userEdit->text();
    return shown;
}

QString QRecorderEventFilter::deviceId() const
{
    return m_serverListed ? QStringLiteral("tolmarc") : m_dvrBox->currentData().toString();
}
