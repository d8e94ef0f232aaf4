#pragma once

// The "About..." box: the branding's long product name, about text and web
// address above the branding logo.
//
// GUI thread only.

#include <QDialog>

class DealerDataInterface;
class QLabel;

class QAboutDialog : public QDialog
{
    Q_OBJECT

public:
    QAboutDialog(DealerDataInterface &dealer, QWidget *parent = nullptr);
    ~QAboutDialog() override;

private:
    QLabel *m_infoLabel;
    QLabel *m_pixmapLabel;
};
