#pragma once

// The dialog that defines one blockade of the command server: a login, an IP
// address, or a login connecting from an IP address, kept away until a time.
// The type decides which fields are shown and sent; the end time is no
// earlier than the start of the next minute.
//
// GUI thread only.

#include <QDateTime>
#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

class QBlockUserDialog : public QDialog
{
    Q_OBJECT

public:
    // endTime: ms since the epoch, 0 or below for none; now: the time the
    // earliest accepted end time is taken from.
    QBlockUserDialog(QWidget *parent, const QString &login, const QString &address, qint64 endTime,
        const QDateTime &now = QDateTime::currentDateTime());
    ~QBlockUserDialog() override;

    // What the accepted dialog asks for: the login unless the type is "Block
    // IP address", the address unless it is "Block user", the end time in ms
    // since the epoch.
    QString login() const;
    QString address() const;
    qint64 endTime() const;

public slots:
    void blockadeTypeChanged(int type);

private:
    QComboBox *m_type;
    QLabel *m_loginLabel;
    QLineEdit *m_login;
    QLabel *m_addressLabel;
    QLineEdit *m_address;
    QDateTimeEdit *m_end;
    QDialogButtonBox *m_buttons;
};
