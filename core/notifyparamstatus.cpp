/*
 * Copies the four values into const members, so every holder of a reference reads the same data
 * for the object's whole life.
 */
#include "core/notifyparamstatus.h"

QNotifyParamStatus::QNotifyParamStatus(
    int firstCode, int secondCode, const QString &text, const QHash<QString, QVariant> &values)
    : m_text(text)
    , m_secondCode(secondCode)
    , m_firstCode(firstCode)
    , m_values(values)
{ }

QNotifyParamStatus::~QNotifyParamStatus() = default;

bool QNotifyParamStatus::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfUnknownObject, IfNotifyParamStatus>(this, id, out);
}
