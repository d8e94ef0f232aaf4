/*
 * Shows one person's record and lets a logged-in administrator change its description and picture
 * in place. setPerson fills the labels and keeps the whole record in m_person. The context menu
 * leads to startEdit, which swaps the description label for the editor, and acceptEdit then sends
 * a changed copy of m_person through the bound persons object. Save and Cancel both end in
 * finishEdit, which returns the panel to viewing and empties m_kept and m_chosen, the two pixmaps
 * that exist for the span of one edit.
 */
#include "client/plugins/persons/personview.h"

#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "messages/person_messages/personmessages.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The font starts as a copy of the label's own, so only the point size differs from what the label
// inherits.
QLabel *textLabel(const QString &name, const QString &placeholder, int points, QWidget *parent)
{
    auto *label = new QLabel(placeholder, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPointSize(points);
    label->setFont(font);
    return label;
}

} // namespace

QPersonView::QPersonView(const QString &owner, const QConsoleServices &services, const QString &,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_context(context)
{
    // The panel keeps no settings.
    delete localSettings;
    // Both settings objects are handed over to the constructor, which frees them at once; a null
    // pointer is harmless here.
    delete globalSettings;
    buildForm();
    // buildForm leaves the editor and the picture button unhidden, so this first call puts the
    // panel into its viewing state. It needs the widgets, hence the order.
    finishEdit();
    setOwner(owner);
}

QPersonView::~QPersonView() = default;

void QPersonView::buildForm()
{
    resize(600, 179);
    // With this policy Qt emits customContextMenuRequested, which is connected below to
    // showContextMenu; under the default policy that signal would not come.
    setContextMenuPolicy(Qt::CustomContextMenu);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);

    auto *left = new QVBoxLayout;
    left->setSpacing(3);
    m_imageButton = new QToolButton(this);
    m_imageButton->setObjectName(QStringLiteral("imageButton"));
    m_imageButton->setText(tr("Select Image"));
    m_imageButton->setIcon(QIcon(QStringLiteral(":/icons/folder.png")));
    m_imageButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    left->addWidget(m_imageButton);
    m_imageLabel = new QLabel(tr("image"), this);
    m_imageLabel->setObjectName(QStringLiteral("imageLabel"));
    m_imageLabel->setMinimumHeight(kImageSize);
    m_imageLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    left->addWidget(m_imageLabel);
    row->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(5);
    m_nameLabel = textLabel(QStringLiteral("nameLabel"), tr("name"), 11, this);
    m_idLabel = textLabel(QStringLiteral("idLabel"), tr("id"), 11, this);
    right->addWidget(m_nameLabel);
    right->addWidget(m_idLabel);
    auto *descriptionRow = new QHBoxLayout;
    m_descriptionLabel = textLabel(QStringLiteral("descriptionLabel"), tr("description"), 10, this);
    m_descriptionLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    descriptionRow->addWidget(m_descriptionLabel);
    // The text field and its buttons share this one parent, so a single show or hide switches them
    // together, and isEditing can read the state from it.
    m_editor = new QWidget(this);
    m_editor->setObjectName(QStringLiteral("descriptionEditWidget"));
    auto *editorLayout = new QVBoxLayout(m_editor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(3);
    m_edit = new QPlainTextEdit(m_editor);
    m_edit->setObjectName(QStringLiteral("plainTextEdit"));
    editorLayout->addWidget(m_edit);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, m_editor);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    editorLayout->addWidget(m_buttons);
    descriptionRow->addWidget(m_editor);
    right->addLayout(descriptionRow);
    row->addLayout(right, 5);

    connect(this, &QWidget::customContextMenuRequested, this, &QPersonView::showContextMenu);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QPersonView::acceptEdit);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QPersonView::finishEdit);
    connect(m_imageButton, &QToolButton::clicked, this, &QPersonView::imgButtonClicked);
}

// The old holder is dropped first, so an empty owner or an absent object manager leaves the panel
// unbound rather than tied to the previous owner. The owner "tolmarc" gives the object name
// "object.persons..tolmarc".
void QPersonView::setOwner(const QString &owner)
{
    m_persons = QIfHolder<IfObjectProxy>();
    IfApp *app = &m_services.app();
    IfObjectManager *objects = app->objectManager();
    if (objects && !owner.isEmpty())
        m_persons = objects->object<IfObjectProxy>(QStringLiteral("object.persons..") + owner);
}

void QPersonView::setPerson(const QPersonInfo &person)
{
    // The two-argument arg() fills both places in one pass, so a first name that contains "%2" is
    // not altered by the last name.
    setName(QStringLiteral("%1 %2").arg(person.firstName, person.lastName));
    setCardId(person.cardId);
    setDescription(person.description);
    QPixmap picture;
    if (!person.image.isEmpty())
        picture.loadFromData(person.image, "PNG");
    // No image bytes, or bytes that do not decode as PNG, leave the pixmap null, and setImage then
    // clears the picture of the person shown before.
    setImage(picture);
    m_person = person;
}

void QPersonView::setName(const QString &text)
{
    m_nameLabel->setText(text);
}

// An empty card id hides the whole label, so no bare "ID:" prefix is left standing.
void QPersonView::setCardId(const QString &text)
{
    m_idLabel->setText(tr("ID: %1").arg(text));
    m_idLabel->setVisible(!text.isEmpty());
}

void QPersonView::setDescription(const QString &text)
{
    m_descriptionLabel->setText(text);
}

void QPersonView::setImage(const QPixmap &image)
{
    if (image.isNull()) {
        m_imageLabel->clear();
        return;
    }
    // The picture is fitted into a square of kImageSize with its proportions kept: 300 x 200
    // becomes 120 x 80, and a smaller 60 x 30 is enlarged to 120 x 60.
    m_imageLabel->setPixmap(
        image.scaled(kImageSize, kImageSize, Qt::KeepAspectRatio, Qt::FastTransformation));
}

// isHidden tells whether the editor itself was hidden, so the answer is right even while the panel
// or its window is not on screen; isVisible would then say false.
bool QPersonView::isEditing() const
{
    return !m_editor->isHidden();
}

// The caller deletes the menu. Refusing it during an edit matters because a second startEdit would
// overwrite the text typed so far.
QMenu *QPersonView::createContextMenu()
{
    AdminManagerInterface *admin = &m_services.admin();
    if (!admin->isLoggedIn() || isEditing() || !m_persons)
        return nullptr;
    auto *menu = new QMenu(this);
    IconManagerInterface *icons = &m_services.icons();
    QAction *edit = menu->addAction(QStringLiteral("Edit..."));
    edit->setIcon(icons->icon(QStringLiteral("edit")));
    connect(edit, &QAction::triggered, this, &QPersonView::startEdit);
    return menu;
}

// The menu is built anew for each request, so it reflects the login, the binding and the editing
// state of that moment.
void QPersonView::showContextMenu(const QPoint &position)
{
    QMenu *menu = createContextMenu();
    if (!menu)
        return;
    QPopupRunner::execMenu(menu, mapToGlobal(position));
    delete menu;
}

// The text comes from the label, so a description set through setDescription alone is edited too.
// The picture is decoded again from m_person, because the label holds only a reduced one.
void QPersonView::startEdit()
{
    m_editor->show();
    m_imageButton->show();
    m_descriptionLabel->hide();
    m_edit->setPlainText(m_descriptionLabel->text());
    m_kept = QPixmap();
    if (!m_person.image.isEmpty())
        m_kept.loadFromData(m_person.image, "PNG");
    m_chosen = QPixmap();
}

void QPersonView::imgButtonClicked()
{
    const QString file = QPrompt::getOpenFileName(
        this, tr("Open Image"), QDir::homePath(), tr("Image Files (*.png *.jpg *.bmp)"));
    // Leaving the file dialog without a file keeps an earlier choice of the same edit.
    if (file.isEmpty())
        return;
    const QPixmap loaded(file);
    // A file that cannot be read as an image drops the earlier choice as well; a save then sends
    // the stored picture.
    if (loaded.isNull()) {
        m_chosen = QPixmap();
        m_imageLabel->clear();
        return;
    }
    // This reduced pixmap is what a save encodes, not the file itself: 900 x 600 is stored as 180
    // x 120.
    m_chosen = loaded.scaled(
        kChosenImageSize, kChosenImageSize, Qt::KeepAspectRatio, Qt::FastTransformation);
    m_imageLabel->setPixmap(m_chosen);
}

void QPersonView::acceptEdit()
{
    QIfHolder<IfSetPerson> command = qCreateCommand<IfSetPerson>(m_services.app());
    if (!command || !m_persons) {
        QPrompt::critical(this, tr("Error!"), tr("Unable to change person data!"));
        finishEdit();
        return;
    }
    // Starting from a copy of the record sends the id, names, card id and other fields back
    // unchanged.
    QPersonInfo edited = m_person;
    edited.description = m_edit->toPlainText();
    // Only a newly chosen picture replaces the stored one; the panel's own
    // copy is a small rendition of it.
    if (!m_chosen.isNull()) {
        // PNG is the format setPerson and startEdit decode. If opening the buffer or encoding
        // fails, edited.image keeps the stored bytes.
        QByteArray png;
        QBuffer buffer(&png);
        if (buffer.open(QIODevice::WriteOnly) && m_chosen.save(&buffer, "PNG"))
            edited.image = png;
    }
    qCmdRequest<QSetPerson>(command.get())->person = edited;
    // A holder of its own keeps this call independent of m_persons, should that be bound anew
    // before the command has ended.
    QIfHolder<IfObjectProxy> target = m_persons;
    target->request(command.get());
    if (QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Unable to change person data!"))) {
        // The panel takes over the edited record only after success, so a failed save leaves
        // m_person and the description label as they were.
        setPerson(edited);
        m_kept = QPixmap();
    }
    finishEdit();
}

// Also serves as the Cancel handler. It does not touch the description label's text, so what was
// typed is dropped unless setPerson has already taken it over.
void QPersonView::finishEdit()
{
    m_editor->hide();
    m_imageButton->hide();
    m_descriptionLabel->show();
    if (!m_kept.isNull())
        setImage(m_kept);
    else if (!m_chosen.isNull())
        setImage(QPixmap());
    m_kept = QPixmap();
    m_chosen = QPixmap();
}
