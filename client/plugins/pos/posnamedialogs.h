#pragma once

// The two lists of names of a recorder's POS configuration, edited as
// copies: the custom column names (four value and four data columns; an
// empty name leaves the column unused) and the event type names (row i is
// event type i; 19 to 100 of them).

#include "messages/pos_messages/posprotocolrecords.h"

#include <QDialog>
#include <QStringList>

#include <array>

class QLineEdit;
class QTableWidget;

class QPosColumnsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QPosColumnsDialog(const QPosColumnNames &names, QWidget *parent = nullptr);
    QPosColumnNames columnNames() const { return m_names; }

public slots:
    void accept() override;

private:
    QPosColumnNames m_names;
    std::array<QLineEdit *, 4> m_valueEdits {};
    std::array<QLineEdit *, 4> m_dataEdits {};
};

class QPosEventTypesConfigView : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMinimumCount = 19;
    static constexpr int kMaximumCount = 100;

    explicit QPosEventTypesConfigView(const QStringList &names, QWidget *parent = nullptr);
    QStringList eventTypeNames() const;

public slots:
    void changeCount();

private:
    QTableWidget *m_table = nullptr;
};
