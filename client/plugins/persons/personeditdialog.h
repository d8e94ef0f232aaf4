#pragma once

// The modal dialog "Edit person data": names, description, licence plate and
// its status, and the picture of one person record; the card id is shown
// read-only. The dialog sends nothing: after Accepted its caller reads the
// record back with person() and stores it.
//
// The stored picture and the stored plate status travel back unchanged
// unless the operator chose another one: a stored picture that is not PNG
// data (which the dialog cannot show) or a status the combo box does not list
// is kept as it was.
//
// GUI thread only.

#include "messages/person_messages/personrecords.h"

#include <QDialog>
#include <QPixmap>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

class QPersonEditDialog : public QDialog
{
    Q_OBJECT

public:
    // A chosen picture larger than this on either side is sent scaled down
    // to fit it, keeping its aspect ratio: the size the server stores.
    static constexpr int kSentPictureSide = 200;

    QPersonEditDialog(const QPersonInfo &person, QWidget *parent = nullptr);
    ~QPersonEditDialog() override;

    QPersonInfo person() const { return m_person; }
    // The picture at its full size; null when none shows.
    QPixmap picture() const { return m_picture; }

public slots:
    void accept() override;
    void imgButtonClicked();

private:
    void showPicture();

    QPersonInfo m_person;
    QPixmap m_picture;
    bool m_pictureChosen = false;
    QLabel *m_imageLabel = nullptr;
    QToolButton *m_imageButton = nullptr;
    QLineEdit *m_firstName = nullptr;
    QLineEdit *m_lastName = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLineEdit *m_cardId = nullptr;
    QLineEdit *m_plate = nullptr;
    QComboBox *m_status = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
