#pragma once

// The frameless form that edits a connection profile (edit mode) or asks for
// what a connection still lacks (connect mode: only the missing host, port,
// login and password rows are shown). Callers run it once through run() and
// read address() when it was accepted.
//
// GUI thread only.

#include "client/widgets/connectionaddress.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

class QConnectionEditWidget : public QDialog
{
    Q_OBJECT

public:
    explicit QConnectionEditWidget(QWidget *parent = nullptr);

    void setEditMode(bool edit);
    bool isEditMode() const { return m_editMode; }
    void setAddress(const QConnectionAddress &address);
    QConnectionAddress address() const { return m_address; }

    // The modal run through the pop-up runner; returns the dialog's result.
    int run();

public slots:
    void connectAddress();
    void editComplete();
    void updateAddress();
    void editCancelled();
    void chooseImagePath();
    void updateControls();

private:
    void buildForm();

    bool m_editMode = false;
    QConnectionAddress m_address;

    QLabel *m_descriptionHeading = nullptr;
    QLabel *m_serverHeading = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    QLineEdit *m_description = nullptr;
    QLabel *m_imageLabel = nullptr;
    QLineEdit *m_image = nullptr;
    QToolButton *m_imageButton = nullptr;
    QCheckBox *m_remote = nullptr;
    QLabel *m_addressLabel = nullptr;
    QLineEdit *m_host = nullptr;
    QLabel *m_portLabel = nullptr;
    QSpinBox *m_port = nullptr;
    QCheckBox *m_domain = nullptr;
    QCheckBox *m_proxy = nullptr;
    QLabel *m_loginLabel = nullptr;
    QLineEdit *m_login = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_noteSpacer = nullptr;
    QLabel *m_note = nullptr;
    QToolButton *m_cancelButton = nullptr;
    QToolButton *m_saveButton = nullptr;
    QToolButton *m_connectButton = nullptr;
};
