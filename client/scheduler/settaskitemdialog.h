#pragma once

// Asks for a task's name and whether it is enabled, when a task is created
// or edited. Any name is accepted, the empty one too.
//
// GUI thread only.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class QSetTaskItemDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QSetTaskItemDialog(QWidget *parent = nullptr);
    ~QSetTaskItemDialog() override;

    void setName(const QString &name);
    QString name() const;
    void setTaskEnabled(bool enabled);
    bool isTaskEnabled() const;

    QLineEdit *nameEdit() const { return m_name; }

private:
    QLineEdit *m_name;
    QCheckBox *m_enabled;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};
