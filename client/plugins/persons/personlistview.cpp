#include "client/plugins/persons/personlistview.h"

#include "client/plugins/persons/personeditdialog.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/window/cmddialog.h"
#include "client/window/popuprunner.h"
#include "core/corecallback.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "messages/person_messages/personmessages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QPushButton *button(const char *name, const QString &text, const char *icon, QWidget *parent)
{
    auto *push = new QPushButton(text, parent);
    push->setObjectName(QLatin1String(name));
    push->setIcon(QIcon(QLatin1String(icon)));
    return push;
}

bool run(IfObjectProxy *proxy, IfCmd *command, QWidget *parent, KivInterface *shell,
    const QString &message)
{
    proxy->request(command);
    return QCmdDialog::runCommand(command, parent, shell ? shell->appLog() : nullptr, message);
}

} // namespace

QPersonListView::QPersonListView(const QString &owner, KivInterface *shell, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_shell(shell)
{
    // The view keeps no settings.
    delete localSettings;
    delete globalSettings;
    buildForm();
    m_callbacks = std::make_unique<QCoreCallback>(shell ? shell->taskScheduler() : nullptr);
    connect(m_add, &QPushButton::clicked, this, &QPersonListView::addClicked);
    connect(m_edit, &QPushButton::clicked, this, &QPersonListView::editClicked);
    connect(m_remove, &QPushButton::clicked, this, &QPersonListView::removeClicked);
    connect(m_imagesDir, &QPushButton::clicked, this, &QPersonListView::changeImagesDirClicked);

    const int separator = name.indexOf(QLatin1String(".."));
    const QString named = separator >= 0 ? name.mid(separator + 2) : QString();
    setOwner(named.isEmpty() ? owner : named);

    connect(m_findButton, &QPushButton::clicked, this, &QPersonListView::findText);
    connect(m_pictures, &QCheckBox::toggled, this, &QPersonListView::showPictures);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item, int) { editPerson(item); });
    m_pictures->setChecked(true);
    m_tree->setColumnHidden(ExDataColumn, true);
}

QPersonListView::~QPersonListView()
{
    m_callbacks.reset();
}

void QPersonListView::buildForm()
{
    resize(886, 718);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("findText"));
    top->addWidget(m_find);
    m_findButton = button("findButton", tr("Find"), ":/icons/find.png", this);
    top->addWidget(m_findButton);
    top->addStretch();
    m_pictures = new QCheckBox(tr(" Show pictures"), this);
    m_pictures->setObjectName(QStringLiteral("picturesCheckBox"));
    top->addWidget(m_pictures);
    layout->addLayout(top);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setAlternatingRowColors(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setIconSize(QSize(kPictureSize, kPictureSize));
    m_tree->setSortingEnabled(true);
    m_tree->setHeaderLabels({tr("Picture"), tr("First name"), tr("Last name"), tr("Card ID"),
        tr("Licence plate number"), tr("Car status"), tr("Description"), tr("Additional data")});
    layout->addWidget(m_tree);

    auto *bottom = new QHBoxLayout;
    m_add = button("addButton", tr("Add"), ":/icons/add.png", this);
    m_edit = button("editButton", tr("Edit"), ":/icons/edit.png", this);
    m_remove = button("removeButton", tr("Remove"), ":/icons/delete.png", this);
    bottom->addWidget(m_add);
    bottom->addWidget(m_edit);
    bottom->addWidget(m_remove);
    bottom->addStretch();
    m_imagesDir
        = button("changeImgDirButton", tr("Change pictures directory"), ":/icons/folder.png", this);
    bottom->addWidget(m_imagesDir);
    layout->addLayout(bottom);
}

QString QPersonListView::statusText(qint32 status)
{
    switch (status) {
    case 0:
        return tr("Ignored");
    case 1:
        return tr("Authorized");
    case 2:
        return tr("Not authorized");
    default:
        return tr("Unknown");
    }
}

void QPersonListView::setOwner(const QString &owner)
{
    if (!owner.isEmpty()) {
        IfApp *app = m_shell ? m_shell->app() : nullptr;
        IfObjectManager *objects = app ? app->objectManager() : nullptr;
        if (objects)
            m_persons = objects->object<IfObjectProxy>(QStringLiteral("object.persons..") + owner);
        if (m_persons) {
            loadPersons();
            m_callbacks->connect(
                m_persons->messageNotify(), this, &QPersonListView::onPersonsMessage);
        }
    }
    updateButtons();
}

void QPersonListView::unbind()
{
    m_callbacks->clear();
    m_persons = QIfHolder<IfObjectProxy>();
    updateButtons();
}

void QPersonListView::updateButtons()
{
    const bool bound = isBound();
    for (QPushButton *push : {m_add, m_edit, m_remove, m_imagesDir})
        push->setEnabled(bound);
}

void QPersonListView::currentDeviceChanged()
{
    unbind();
    CurrentItemInterface *current = m_shell ? m_shell->currentItem() : nullptr;
    setOwner(current ? current->device() : QString());
}

void QPersonListView::onPersonsMessage(IfMsgBase *message, int)
{
    if (message && !message->isCommand()
        && message->interfaceId() == IfPersonListChangedNotify::kId)
        loadPersons();
}

void QPersonListView::loadPersons()
{
    if (!m_persons)
        return;
    QIfHolder<IfGetPersons> command = qCreateShellCommand<IfGetPersons>(m_shell);
    if (!command)
        return;
    qCmdRequest<QGetPersons>(command.get())->images = true;
    QIfHolder<IfObjectProxy> target = m_persons;
    if (!run(target.get(), command.get(), this, m_shell, tr("Unable to get person list!")))
        return;
    m_tree->clear();
    m_tree->setSortingEnabled(false);
    // The rows are filled before they join the tree, which then takes them
    // in one step: a filled row signals no change.
    const bool pictures = m_pictures->isChecked();
    const QList<QPersonInfo> &persons = qCmdResponse<QGetPersons>(command.get())->persons;
    QList<QTreeWidgetItem *> rows;
    rows.reserve(persons.size());
    for (const QPersonInfo &person : persons)
        rows.append(personItem(person, pictures));
    m_tree->addTopLevelItems(rows);
    m_tree->setSortingEnabled(true);
    // The new rows follow the switch and the find text that stand now, as
    // showPictures() leaves them.
    m_tree->setColumnHidden(PictureColumn, !pictures);
    m_tree->setColumnHidden(DescriptionColumn, !pictures);
    findText();
    fitColumns();
}

QTreeWidgetItem *QPersonListView::personItem(const QPersonInfo &person, bool pictures)
{
    auto *item = new QTreeWidgetItem;
    item->setSizeHint(PictureColumn, pictures ? QSize(kPictureSize, kPictureSize) : QSize());
    QPixmap picture;
    if (!person.image.isEmpty() && picture.loadFromData(person.image, "PNG"))
        item->setData(PictureColumn, Qt::DecorationRole,
            picture.scaled(
                kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    item->setData(PictureColumn, Qt::UserRole, person.image);
    item->setText(FirstNameColumn, person.firstName);
    item->setText(LastNameColumn, person.lastName);
    item->setText(CardIdColumn, person.cardId);
    item->setData(CardIdColumn, Qt::UserRole, person.dbId);
    item->setData(CardIdColumn, Qt::UserRole + 1, person.exData);
    item->setText(PlateColumn, person.lprPlate);
    item->setText(
        StatusColumn, person.lprPlate.isEmpty() ? QString() : statusText(person.lprStatus));
    item->setData(StatusColumn, Qt::UserRole, person.lprStatus);
    item->setText(DescriptionColumn, person.description);
    item->setText(ExDataColumn, person.exData);
    return item;
}

QPersonInfo QPersonListView::personOf(const QTreeWidgetItem *item)
{
    QPersonInfo person;
    person.dbId = item->data(CardIdColumn, Qt::UserRole).toLongLong();
    person.cardId = item->text(CardIdColumn);
    person.firstName = item->text(FirstNameColumn);
    person.lastName = item->text(LastNameColumn);
    person.lprPlate = item->text(PlateColumn);
    person.lprStatus = item->data(StatusColumn, Qt::UserRole).toInt();
    person.description = item->text(DescriptionColumn);
    person.image = item->data(PictureColumn, Qt::UserRole).toByteArray();
    person.exData = item->data(CardIdColumn, Qt::UserRole + 1).toString();
    return person;
}

void QPersonListView::fitColumns()
{
    for (int column = 0; column < m_tree->columnCount(); ++column) {
        m_tree->resizeColumnToContents(column);
        m_tree->setColumnWidth(column, m_tree->columnWidth(column) + 16);
    }
}

void QPersonListView::findText()
{
    const QString pattern = m_find->text().simplified();
    for (int row = 0; row < m_tree->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_tree->topLevelItem(row);
        bool shown = pattern.isEmpty();
        if (!shown) {
            const QString first = item->text(FirstNameColumn);
            const QString last = item->text(LastNameColumn);
            shown = first.startsWith(pattern) || last.startsWith(pattern)
                || item->text(CardIdColumn).contains(pattern)
                || item->text(DescriptionColumn).contains(pattern)
                || item->text(StatusColumn).startsWith(pattern)
                || item->text(PlateColumn).contains(pattern)
                || (first + QLatin1Char(' ') + last).startsWith(pattern);
        }
        item->setHidden(!shown);
    }
}

void QPersonListView::showPictures()
{
    const bool on = m_pictures->isChecked();
    const QSize hint = on ? QSize(kPictureSize, kPictureSize) : QSize();
    for (int row = 0; row < m_tree->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_tree->topLevelItem(row);
        item->setSizeHint(PictureColumn, hint);
        item->setHidden(true);
    }
    m_tree->setColumnHidden(PictureColumn, !on);
    m_tree->setColumnHidden(DescriptionColumn, !on);
    findText();
    fitColumns();
}

void QPersonListView::addClicked()
{
    if (!m_persons)
        return;
    QPersonInfo person;
    for (;;) {
        QPersonEditDialog dialog(person, this);
        if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
            return;
        person = dialog.person();
        QIfHolder<IfSetPerson> command = qCreateShellCommand<IfSetPerson>(m_shell);
        if (!command)
            continue;
        qCmdRequest<QSetPerson>(command.get())->person = person;
        if (!m_persons)
            return;
        QIfHolder<IfObjectProxy> target = m_persons;
        if (run(target.get(), command.get(), this, m_shell, tr("Unable to add person!")))
            return;
    }
}

void QPersonListView::editClicked()
{
    if (QTreeWidgetItem *item = m_tree->currentItem())
        editPerson(item);
}

void QPersonListView::editPerson(QTreeWidgetItem *item)
{
    if (!item || !m_persons)
        return;
    QPersonEditDialog dialog(personOf(item), this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    QIfHolder<IfSetPerson> command = qCreateShellCommand<IfSetPerson>(m_shell);
    if (!command) {
        QPrompt::critical(this, tr("Error!"), tr("Unable to change person data!"));
        return;
    }
    qCmdRequest<QSetPerson>(command.get())->person = dialog.person();
    if (!m_persons)
        return;
    QIfHolder<IfObjectProxy> target = m_persons;
    run(target.get(), command.get(), this, m_shell, tr("Unable to change person data!"));
}

void QPersonListView::removeClicked()
{
    if (QTreeWidgetItem *item = m_tree->currentItem())
        removePerson(item->data(CardIdColumn, Qt::UserRole).toLongLong());
}

void QPersonListView::removePerson(qint64 id)
{
    if (!m_persons)
        return;
    if (QPrompt::warning(this, tr("Warning!"),
            tr("Are you sure you want to remove data of that person?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QIfHolder<IfDelPerson> command = qCreateShellCommand<IfDelPerson>(m_shell);
    if (!command) {
        QPrompt::critical(this, tr("Error!"), tr("Unable to remove data!"));
        return;
    }
    qCmdRequest<QDelPerson>(command.get())->personId = id;
    if (!m_persons)
        return;
    QIfHolder<IfObjectProxy> target = m_persons;
    run(target.get(), command.get(), this, m_shell, tr("Unable to remove data!"));
}

QString QPersonListView::imagesPath()
{
    QIfHolder<IfGetPersonImagesPath> command = qCreateShellCommand<IfGetPersonImagesPath>(m_shell);
    if (!command || !m_persons)
        return QString();
    QIfHolder<IfObjectProxy> target = m_persons;
    if (!run(target.get(), command.get(), this, m_shell, QStringLiteral("DEFAULT_MESSAGE")))
        return QString();
    return qCmdResponse<QGetPersonImagesPath>(command.get())->path;
}

void QPersonListView::setImagesPath(const QString &path)
{
    QIfHolder<IfSetPersonImagesPath> command = qCreateShellCommand<IfSetPersonImagesPath>(m_shell);
    if (!command || !m_persons)
        return;
    qCmdRequest<QSetPersonImagesPath>(command.get())->path = path;
    QIfHolder<IfObjectProxy> target = m_persons;
    run(target.get(), command.get(), this, m_shell, QStringLiteral("DEFAULT_MESSAGE"));
}

void QPersonListView::changeImagesDirClicked()
{
    if (!m_persons)
        return;
    const QString folder
        = QPrompt::getExistingDirectory(this, tr("Pictures directory:"), imagesPath());
    if (!folder.isEmpty())
        setImagesPath(folder);
}
