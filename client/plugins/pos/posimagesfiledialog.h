#pragma once

// The dialog in which the user picks one POS picture. Add mode: a picture
// file (through the file chooser), a category and a name; the preview shows
// the file scaled to fit "pos.imageWidth" x "pos.imageHeight" (230 x 230 by
// default), and that preview is what the images client sends. Remove mode: a
// category and one of the pictures cached for it, newest first.
//
// GUI thread only; reads the cache folder only.

#include "client/shell/consoleservices.h"
#include <QDialog>
#include <QPixmap>

class KivInterface;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

class QPosImagesFileDialog : public QDialog
{
    Q_OBJECT

public:
    QPosImagesFileDialog(const QConsoleServices &services, const QString &imagesFolder,
        bool addMode, const QString &defaultName, const QString &defaultSubdir,
        QWidget *parent = nullptr);

    QString imageName() const;
    QString category() const;
    // The preview's picture; null when none was shown.
    QPixmap pixmap() const;

    // Shows the preview of the file and puts its path into the file field, as
    // choosing it in the file chooser does.
    void chooseFile(const QString &path);

    QLineEdit *nameEdit() const { return m_nameEdit; }

public slots:
    void showFileDialog();
    void refreshNames(const QString &subdir);
    void refreshImage(int index);

private:
    void showPreview(const QString &path);

    QString m_imagesFolder;
    bool m_addMode;
    QSize m_previewSize;
    QLineEdit *m_fileNameEdit = nullptr;
    QToolButton *m_toolButton = nullptr;
    QComboBox *m_subdirComboBox = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QComboBox *m_nameComboBox = nullptr;
    QLabel *m_label = nullptr;
};
