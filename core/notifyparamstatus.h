#pragma once

// A counted parameter object that notifiers pass along with their code: two
// integer codes, a text and a set of named values, fixed at construction.

#include "core/ifunknown.h"

#include <QHash>
#include <QString>
#include <QVariant>

struct IfNotifyParamStatus : IfUnknownObject
{
    Q_IF_ID("{7F023127-DD28-4418-BDE4-F2CC65B891A2}")

    /** Slot 4. */
    virtual int firstCode() = 0;
    /** Slot 5. */
    virtual int secondCode() = 0;
    /** Slot 6. */
    virtual QString text() = 0;
    /** Slot 7: a copy. */
    virtual QHash<QString, QVariant> values() = 0;
};

class QNotifyParamStatus final : public IfNotifyParamStatus
{
    Q_IF_COUNTED
public:
    QNotifyParamStatus(int firstCode, int secondCode, const QString &text = QString(),
        const QHash<QString, QVariant> &values = {});

    bool queryInterface(const QIfId &id, void **out) override;
    int firstCode() override { return m_firstCode; }
    int secondCode() override { return m_secondCode; }
    QString text() override { return m_text; }
    QHash<QString, QVariant> values() override { return m_values; }

private:
    ~QNotifyParamStatus() override;

    const QString m_text;
    const int m_secondCode;
    const int m_firstCode;
    const QHash<QString, QVariant> m_values;
};
