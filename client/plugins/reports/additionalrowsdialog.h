#pragma once

// The dialog in which the operator composes one computed row of the report
// table: its name and two of the table's rows joined by an operator. It
// checks and sends nothing; the table view reads the definition
// "<first row id>;<operator>;<second row id>" and the name once accepted.
//
// GUI thread only.

#include <QDialog>
#include <QHash>

class QComboBox;
class QLineEdit;

class QAdditionalRowsDialog : public QDialog
{
    Q_OBJECT

public:
    // rows: row id to row name.
    explicit QAdditionalRowsDialog(const QHash<QString, QString> &rows, QWidget *parent = nullptr);

    QString rowDefinition() const;
    QString rowName() const;

public slots:
    void row1Changed(int index);
    void row2Changed(int index);

private:
    QLineEdit *m_name = nullptr;
    QComboBox *m_row1 = nullptr;
    QComboBox *m_operation = nullptr;
    QComboBox *m_row2 = nullptr;
};
