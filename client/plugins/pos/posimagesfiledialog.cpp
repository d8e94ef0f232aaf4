/*
 * Builds one form for both modes and hides the widgets that the chosen mode does not use. Adding
 * takes a path from the file chooser through chooseFile(); removing goes from the category to
 * refreshNames(), which lists the cached pictures, and on to refreshImage(). Both paths end in
 * showPreview(), which puts the scaled picture on the label. The label is also the store of the
 * result, since pixmap() reads the picture back from it.
 */
#include "client/plugins/pos/posimagesfiledialog.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

QPosImagesFileDialog::QPosImagesFileDialog(const QConsoleServices &services,
    const QString &imagesFolder, bool addMode, const QString &defaultName,
    const QString &defaultSubdir, QWidget *parent)
    : QDialog(parent)
    , m_imagesFolder(imagesFolder)
    , m_addMode(addMode)
{
    setObjectName(QStringLiteral("QPosImagesFileDialog"));
    resize(250, 400);
    setMaximumSize(250, 400);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto *fileLabel = new QLabel(tr("File:"), this);
    fileLabel->setObjectName(QStringLiteral("fileLabel"));
    auto *fileWidget = new QWidget(this);
    fileWidget->setObjectName(QStringLiteral("fileWidget"));
    auto *fileRow = new QHBoxLayout(fileWidget);
    fileRow->setContentsMargins(0, 0, 0, 0);
    m_fileNameEdit = new QLineEdit(fileWidget);
    m_fileNameEdit->setObjectName(QStringLiteral("fileNameEdit"));
    m_toolButton = new QToolButton(fileWidget);
    m_toolButton->setObjectName(QStringLiteral("toolButton"));
    m_toolButton->setIcon(QIcon(QStringLiteral(":/icons/folder.png")));
    m_toolButton->setText(tr("Choose Files"));
    fileRow->addWidget(m_fileNameEdit);
    fileRow->addWidget(m_toolButton);
    auto *subdirLabel = new QLabel(tr("Category:"), this);
    subdirLabel->setObjectName(QStringLiteral("subdirLabel"));
    m_subdirComboBox = new QComboBox(this);
    m_subdirComboBox->setObjectName(QStringLiteral("subdirComboBox"));
    m_subdirComboBox->addItems({tr("cashiers"), tr("products")});
    auto *nameLabel = new QLabel(tr("Name:"), this);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    auto *nameWidget = new QWidget(this);
    nameWidget->setObjectName(QStringLiteral("nameWidget"));
    auto *nameRow = new QHBoxLayout(nameWidget);
    nameRow->setContentsMargins(0, 0, 0, 0);
    m_nameEdit = new QLineEdit(nameWidget);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_nameComboBox = new QComboBox(nameWidget);
    m_nameComboBox->setObjectName(QStringLiteral("nameComboBox"));
    nameRow->addWidget(m_nameEdit);
    nameRow->addWidget(m_nameComboBox);
    form->addRow(fileLabel, fileWidget);
    form->addRow(subdirLabel, m_subdirComboBox);
    form->addRow(nameLabel, nameWidget);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addLayout(form);
    layout->addWidget(m_label);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_toolButton, &QToolButton::clicked, this, &QPosImagesFileDialog::showFileDialog);
    connect(m_nameComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QPosImagesFileDialog::refreshImage);

    CmdLineInterface *options = &services.cmdLine();
    auto option
        = [options](const char *name) { return options->value(QLatin1String(name), 230).toInt(); };
    // Must be set before refreshNames() runs below, because showPreview() scales to this size.
    m_previewSize = QSize(option("pos.imageWidth"), option("pos.imageHeight"));
    m_label->setMaximumSize(m_previewSize);

    fileLabel->setVisible(addMode);
    fileWidget->setVisible(addMode);
    m_nameEdit->setVisible(addMode);
    m_nameComboBox->setVisible(!addMode);
    // Done before the category signal is connected in remove mode, so the list of names is filled
    // once, by the direct call below. A category that is not in the box gives index -1, which
    // leaves nothing selected and category() empty.
    if (!defaultSubdir.isEmpty())
        m_subdirComboBox->setCurrentIndex(m_subdirComboBox->findText(defaultSubdir));
    if (addMode) {
        setWindowTitle(tr("Add image"));
        if (!defaultName.isEmpty())
            m_nameEdit->setText(defaultName);
    } else {
        setWindowTitle(tr("Remove image"));
        connect(m_subdirComboBox, &QComboBox::currentTextChanged, this,
            &QPosImagesFileDialog::refreshNames);
        // The list must be filled before the default name can be found in it. A name without a
        // cached picture gives index -1, and the index change then clears the preview through
        // refreshImage().
        refreshNames(m_subdirComboBox->currentText());
        if (!defaultName.isEmpty())
            m_nameComboBox->setCurrentIndex(m_nameComboBox->findText(defaultName));
    }
}

// The name comes from the widget that is visible in the current mode; the other one is hidden and
// its content is ignored.
QString QPosImagesFileDialog::imageName() const
{
    return m_addMode ? m_nameEdit->text() : m_nameComboBox->currentText();
}

QString QPosImagesFileDialog::category() const
{
    return m_subdirComboBox->currentText();
}

// Returns the picture as scaled for the preview, not at the size it has in the file. With the
// default box of 230 x 230, a file of 460 x 230 comes back as 230 x 115.
QPixmap QPosImagesFileDialog::pixmap() const
{
    return m_label->pixmap(Qt::ReturnByValue);
}

void QPosImagesFileDialog::showFileDialog()
{
    const QString path = QPrompt::getOpenFileName(
        this, tr("Image File"), QDir::homePath(), tr("Images (*.png *.jpg)"));
    // Cancelling the chooser gives an empty path, and the earlier choice and its preview then
    // stay.
    if (!path.isEmpty())
        chooseFile(path);
}

void QPosImagesFileDialog::chooseFile(const QString &path)
{
    showPreview(path);
    m_fileNameEdit->setText(path);
}

void QPosImagesFileDialog::refreshNames(const QString &subdir)
{
    // Clearing the box and adding the first item both change the current index, and each change
    // would load a picture. With the signals blocked, the single refreshImage() call at the end
    // does it once.
    m_nameComboBox->blockSignals(true);
    m_nameComboBox->clear();
    // Sorting by time puts the newest file at index 0, which the box selects by itself when it
    // gets its first item. A folder that is missing or has no PNG files leaves the index at -1.
    const QFileInfoList files
        = QDir(m_imagesFolder + QLatin1Char('/') + subdir)
              .entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Time);
    // The text drops only the last suffix, so "a.b.png" is listed as "a.b". The full path travels
    // as item data, where refreshImage() finds it.
    for (const QFileInfo &file : files)
        m_nameComboBox->addItem(file.completeBaseName(), file.absoluteFilePath());
    m_nameComboBox->blockSignals(false);
    refreshImage(m_nameComboBox->currentIndex());
}

void QPosImagesFileDialog::refreshImage(int index)
{
    showPreview(index < 0 ? QString() : m_nameComboBox->itemData(index).toString());
}

void QPosImagesFileDialog::showPreview(const QString &path)
{
    QPixmap picture;
    // The picture is enlarged as well as reduced to fit the box. An empty path or a file that
    // cannot be loaded ends in a null pixmap, so the preview does not keep the picture shown
    // before.
    if (!path.isEmpty() && picture.load(path))
        picture = picture.scaled(m_previewSize, Qt::KeepAspectRatio, Qt::FastTransformation);
    else
        picture = QPixmap();
    m_label->setPixmap(picture);
}
