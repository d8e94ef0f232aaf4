/*
 * Lists an owner's persons in a sorted tree and sends additions, edits and removals to the server.
 * setOwner() finds the persons object, loads the rows and subscribes; edits are not written into
 * the rows, which are rebuilt when a change notification causes a load. A row carries its whole
 * record, put in by personItem() and read back by personOf(). Pictures follow later:
 * wantPictures() gathers triggers, fetchPictures() sends one request at a time, and
 * onPicturesDone() fills the rows and asks on. m_requested holds plain row pointers, so it must be
 * emptied before the tree is.
 */
#include "client/plugins/persons/personlistview.h"

#include "client/plugins/persons/personeditdialog.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/corecallback.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "framework/cmdwait.h"
#include "messages/person_messages/personmessages.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Set on the picture column once the row's picture has come.
constexpr int kPictureCameRole = Qt::UserRole + 2;
// The longest wait for the picture of a row to be edited.
constexpr int kPictureWaitMs = 2000;

QPushButton *button(const char *name, const QString &text, const char *icon, QWidget *parent)
{
    auto *push = new QPushButton(text, parent);
    push->setObjectName(QLatin1String(name));
    push->setIcon(QIcon(QLatin1String(icon)));
    return push;
}

// Sends the command and lets the command dialog wait for it. That wait can run an event loop in
// which the view is unbound, so callers pass an object they hold themselves, not m_persons
// directly.
bool run(IfObjectProxy *proxy, IfCmd *command, QWidget *parent, const QConsoleServices &services,
    const QString &message)
{
    proxy->request(command);
    return QCmdDialog::runCommand(command, parent, &services.appLog(), message);
}

} // namespace

QPersonListView::QPersonListView(const QString &owner, const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    // The view keeps no settings.
    delete localSettings;
    delete globalSettings;
    // The form comes first: the connections below and setOwner() use its widgets.
    buildForm();
    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    // Pictures have a callback object of their own, so that ending a picture request does not end
    // the subscription to change notifications.
    m_pictureCallbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    // The viewport's size decides which rows are in view, so its events are watched. Scrolling and
    // sorting, connected below, also bring other rows into view.
    m_tree->viewport()->installEventFilter(this);
    connect(m_tree->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &QPersonListView::wantPictures);
    connect(
        m_tree->header(), &QHeaderView::sortIndicatorChanged, this, &QPersonListView::wantPictures);
    connect(m_add, &QPushButton::clicked, this, &QPersonListView::addClicked);
    connect(m_edit, &QPushButton::clicked, this, &QPersonListView::editClicked);
    connect(m_remove, &QPushButton::clicked, this, &QPersonListView::removeClicked);
    connect(m_imagesDir, &QPushButton::clicked, this, &QPersonListView::changeImagesDirClicked);

    // What follows the first ".." in the view's name overrides the owner: "PersonListView..abc"
    // gives "abc". A name without "..", or with nothing after it, falls back to the owner passed
    // in.
    const int separator = name.indexOf(QLatin1String(".."));
    const QString named = separator >= 0 ? name.mid(separator + 2) : QString();
    setOwner(named.isEmpty() ? owner : named);

    connect(m_findButton, &QPushButton::clicked, this, &QPersonListView::findText);
    connect(m_pictures, &QCheckBox::toggled, this, &QPersonListView::showPictures);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item, int) { editPerson(item); });
    // The box starts unchecked, so this is a change and runs showPictures(), which shows the
    // picture and description columns. It must stand after the connect, or the first load would
    // stay without them.
    m_pictures->setChecked(true);
    m_tree->setColumnHidden(ExDataColumn, true);
}

QPersonListView::~QPersonListView()
{
    // The handlers use the tree and the held command, so the callbacks go while both still exist.
    m_callbacks.reset();
    m_pictureCallbacks.reset();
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
    // The tree measures one row and takes its height for the others. This holds because the rows
    // share the same size hint, set in personItem() and showPictures().
    m_tree->setUniformRowHeights(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setIconSize(QSize(kPictureSize, kPictureSize));
    m_tree->setSortingEnabled(true);
    // The labels must keep the order of the column constants with which the rows are filled.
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
    // The numbers are those of the edit dialog's status list; a value outside it shows as unknown
    // but is kept in the row.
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
        IfApp *app = &m_services.app();
        IfObjectManager *objects = app->objectManager();
        if (objects)
            m_persons = objects->object<IfObjectProxy>(QStringLiteral("object.persons..") + owner);
        if (m_persons) {
            loadPersons();
            m_callbacks->connect(
                m_persons->messageNotify(), this, &QPersonListView::onPersonsMessage);
        }
    }
    // Runs on each path, so an empty owner or one without a persons object leaves the buttons
    // disabled.
    updateButtons();
}

void QPersonListView::unbind()
{
    // The subscriptions end first, then the request, its row pointers and the object go. The rows
    // themselves stay on show until a later load succeeds.
    m_callbacks->clear();
    m_pictureCallbacks->clear();
    m_pictureCommand = QIfHolder<IfGetPersonImages>();
    m_requested.clear();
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
    // setOwner() does not clear the old object when the new one cannot be looked up, so unbinding
    // has to come first.
    unbind();
    CurrentItemInterface *current = &m_services.current();
    setOwner(current->device());
}

void QPersonListView::onPersonsMessage(IfMsgBase *message, int)
{
    if (message && !message->isCommand()
        && message->interfaceId() == IfPersonListChangedNotify::kId)
        loadPersons();
}

void QPersonListView::loadPersons()
{
    // A notification that comes while a load waits (its wait dialog runs a
    // loop) makes one more load after it, not a load inside the load.
    if (m_loading) {
        m_loadAgain = true;
        return;
    }
    m_loading = true;
    // However many notifications arrive during one load, they set the same flag and cost one more
    // load. The loop also ends if the view was unbound meanwhile.
    do {
        m_loadAgain = false;
        loadOnce();
    } while (m_loadAgain && m_persons);
    m_loading = false;
}

void QPersonListView::loadOnce()
{
    if (!m_persons)
        return;
    QIfHolder<IfGetPersons> command = qCreateCommand<IfGetPersons>(m_services.app());
    if (!command)
        return;
    // The pictures follow for the rows in view (fetchPictures).
    qCmdRequest<QGetPersons>(command.get())->images = false;
    // The wait dialog's loop may unbind the view; this holder keeps the object alive until the
    // command is done.
    QIfHolder<IfObjectProxy> target = m_persons;
    // Failure returns before the tree is touched, so the old rows stay.
    if (!run(target.get(), command.get(), this, m_services, tr("Unable to get person list!")))
        return;
    // The rows that pictures were asked for go now.
    m_pictureCallbacks->clear();
    // Besides dropping the old answer, this lets fetchPictures() work for the new rows, since it
    // does nothing while a command is held.
    m_pictureCommand = QIfHolder<IfGetPersonImages>();
    m_requested.clear();
    m_tree->clear();
    // With sorting off the rows go in as they come, and turning it on again sorts them once by the
    // header's current column.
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
    // Hides the rows that do not match and ends in wantPictures(), which starts fetching for the
    // new rows.
    findText();
    fitColumns();
}

bool QPersonListView::hasPicture(const QTreeWidgetItem *item)
{
    // Tells that an answer came, not that there is a picture: a person without one is marked too,
    // and so is not asked for again and again.
    return item->data(PictureColumn, kPictureCameRole).toBool();
}

void QPersonListView::setPicture(QTreeWidgetItem *item, const QByteArray &image)
{
    QPixmap picture;
    if (!image.isEmpty() && picture.loadFromData(image, "PNG"))
        item->setData(PictureColumn, Qt::DecorationRole,
            picture.scaled(
                kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The original bytes are kept beside the small icon, because the edit dialog and the record
    // sent back need them unscaled. Bytes that do not decode are kept as well.
    item->setData(PictureColumn, Qt::UserRole, image);
    item->setData(PictureColumn, kPictureCameRole, true);
}

bool QPersonListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tree->viewport()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        wantPictures();
    // The event is only observed; it goes on to its normal handling.
    return QWidget::eventFilter(watched, event);
}

void QPersonListView::wantPictures()
{
    if (m_picturesWanted)
        return;
    // Triggers within one turn of the event loop share one fetch: a resize and ten scroll steps
    // make one call. The zero timer also lets the tree finish its own change first, and it does
    // not fire once the view is gone.
    m_picturesWanted = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the fetch, so that a trigger during it can schedule the next.
        m_picturesWanted = false;
        fetchPictures();
    });
}

void QPersonListView::fetchPictures()
{
    // A held command means a request is under way, and onPicturesDone() continues from there. A
    // hidden tree asks for nothing; its Show event starts the fetching again.
    if (!m_persons || m_pictureCommand || !m_pictures->isChecked() || !m_tree->isVisible())
        return;
    // The rows in view and a page below them, in the order shown.
    const int below = 2 * m_tree->viewport()->height();
    QList<qint64> ids;
    QList<QTreeWidgetItem *> rows;
    // itemBelow() steps over rows hidden by the find text. The limit counts the pictures still
    // missing, not the rows passed.
    for (QTreeWidgetItem *item = m_tree->itemAt(QPoint(0, 0));
         item && ids.size() < kPicturesPerRequest; item = m_tree->itemBelow(item)) {
        if (m_tree->visualItemRect(item).top() > below)
            break;
        if (!hasPicture(item)) {
            // Both lists grow together, because the answer is matched to the rows by position.
            ids.append(item->data(CardIdColumn, Qt::UserRole).toLongLong());
            rows.append(item);
        }
    }
    if (ids.isEmpty())
        return;
    QIfHolder<IfGetPersonImages> command = qCreateCommand<IfGetPersonImages>(m_services.app());
    if (!command)
        return;
    qCmdRequest<QGetPersonImages>(command.get())->personIds = ids;
    // The command and its rows are stored and the callback connected before the request goes out,
    // so that an answer finds them in place.
    m_pictureCommand = command;
    m_requested = rows;
    m_pictureCallbacks->connect(command->notify(), this, &QPersonListView::onPicturesDone);
    m_persons->request(command.get());
}

void QPersonListView::onPicturesDone()
{
    // A notice may come while the command still runs, or after a load or unbind has dropped it;
    // neither has an answer to use.
    if (!m_pictureCommand || m_pictureCommand->isPending())
        return;
    // The local holder keeps the response alive while the member is emptied, and only an empty
    // member lets the next fetch go out.
    QIfHolder<IfGetPersonImages> command = m_pictureCommand;
    m_pictureCommand = QIfHolder<IfGetPersonImages>();
    m_pictureCallbacks->clear();
    const QList<QTreeWidgetItem *> rows = m_requested;
    m_requested.clear();
    if (!command->isSucceeded()) {
        // Not asked again until the next load: the rows stay without.
        for (QTreeWidgetItem *item : rows)
            setPicture(item, QByteArray());
        return;
    }
    // An answer without pictures must not lead to another fetch: the same rows would be asked for
    // in an endless round.
    const QList<QPersonImage> &images = qCmdResponse<QGetPersonImages>(command.get())->images;
    // Position finds the row and the id confirms it. Asked for 5, 8, 9 and answered with 5, 8, the
    // third row stays unmarked and goes into the next request. Had the second answer been for 9,
    // row 8 would be marked as having no picture.
    for (int i = 0; i < images.size() && i < rows.size(); ++i) {
        QTreeWidgetItem *item = rows.at(i);
        setPicture(item,
            images.at(i).personId == item->data(CardIdColumn, Qt::UserRole).toLongLong()
                ? images.at(i).image
                : QByteArray());
    }
    // The rest of the view, and what came into view meanwhile.
    if (!images.isEmpty())
        wantPictures();
}

QByteArray QPersonListView::pictureNow(QTreeWidgetItem *item)
{
    // A row that has had its answer needs no request, even if that answer was empty.
    if (hasPicture(item))
        return item->data(PictureColumn, Qt::UserRole).toByteArray();
    QIfHolder<IfGetPersonImages> command = qCreateCommand<IfGetPersonImages>(m_services.app());
    if (!command || !m_persons)
        return QByteArray();
    const qint64 id = item->data(CardIdColumn, Qt::UserRole).toLongLong();
    qCmdRequest<QGetPersonImages>(command.get())->personIds = {id};
    m_persons->request(command.get());
    IfApp *app = &m_services.app();
    // Blocks until the answer comes or 2000 ms have passed; a late command is cancelled and the
    // row stays unmarked, so it can still be asked for.
    if (!waitForCmd(command.get(), app->log(), kPictureWaitMs)) {
        command->cancel();
        return QByteArray();
    }
    const QList<QPersonImage> &images = qCmdResponse<QGetPersonImages>(command.get())->images;
    if (images.isEmpty() || images.first().personId != id)
        return QByteArray();
    // Stored in the row too, which spares a later fetch or edit the request.
    setPicture(item, images.first().image);
    return images.first().image;
}

QTreeWidgetItem *QPersonListView::personItem(const QPersonInfo &person, bool pictures)
{
    // Made without a parent, so that loadOnce() can fill the rows first and add them together.
    auto *item = new QTreeWidgetItem;
    // An invalid size removes the hint, which lets rows without pictures shrink to the height of
    // their text.
    item->setSizeHint(PictureColumn, pictures ? QSize(kPictureSize, kPictureSize) : QSize());
    if (!person.image.isEmpty())
        setPicture(item, person.image);
    item->setText(FirstNameColumn, person.firstName);
    item->setText(LastNameColumn, person.lastName);
    item->setText(CardIdColumn, person.cardId);
    // This column shows the card id, while its user data holds the database id by which the
    // server's commands name the person.
    item->setData(CardIdColumn, Qt::UserRole, person.dbId);
    item->setData(CardIdColumn, Qt::UserRole + 1, person.exData);
    item->setText(PlateColumn, person.lprPlate);
    // Without a plate the status text is left blank, yet the number is still stored below: status
    // 1 with no plate shows nothing, and personOf() returns 1.
    item->setText(
        StatusColumn, person.lprPlate.isEmpty() ? QString() : statusText(person.lprStatus));
    item->setData(StatusColumn, Qt::UserRole, person.lprStatus);
    item->setText(DescriptionColumn, person.description);
    item->setText(ExDataColumn, person.exData);
    return item;
}

QPersonInfo QPersonListView::personOf(const QTreeWidgetItem *item)
{
    // The reverse of personItem(). Status, picture and ids come from the stored data, since the
    // visible text may be blank or shortened to a label. The picture is empty as long as none has
    // arrived.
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
        // Leaves 16 pixels beyond the widest content, so that neighbouring columns do not touch.
        m_tree->setColumnWidth(column, m_tree->columnWidth(column) + 16);
    }
}

void QPersonListView::findText()
{
    // Trims the ends and reduces inner runs of blanks to one: "  ab   cd " becomes "ab cd", which
    // can then match a first and last name joined by one blank.
    const QString pattern = m_find->text().simplified();
    for (int row = 0; row < m_tree->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_tree->topLevelItem(row);
        bool shown = pattern.isEmpty();
        if (!shown) {
            const QString first = item->text(FirstNameColumn);
            const QString last = item->text(LastNameColumn);
            // Names and status must begin with the text; card id, description and plate may hold
            // it anywhere. Case counts, and the description is searched even while its column is
            // hidden.
            shown = first.startsWith(pattern) || last.startsWith(pattern)
                || item->text(CardIdColumn).contains(pattern)
                || item->text(DescriptionColumn).contains(pattern)
                || item->text(StatusColumn).startsWith(pattern)
                || item->text(PlateColumn).contains(pattern)
                || (first + QLatin1Char(' ') + last).startsWith(pattern);
        }
        // By row, which the loop knows: the item's own setter looks its row
        // up again, and for this sorted tree's rows scans the whole list.
        m_tree->setRowHidden(row, QModelIndex(), !shown);
    }
    // Hiding rows moves others up into view, and those may still lack pictures.
    wantPictures();
}

void QPersonListView::showPictures()
{
    const bool on = m_pictures->isChecked();
    const QSize hint = on ? QSize(kPictureSize, kPictureSize) : QSize();
    for (int row = 0; row < m_tree->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_tree->topLevelItem(row);
        item->setSizeHint(PictureColumn, hint);
        // Hides each row for now; findText() below brings back those that match, so it must not be
        // skipped.
        m_tree->setRowHidden(row, QModelIndex(), true);
    }
    m_tree->setColumnHidden(PictureColumn, !on);
    // The description shares the picture's switch: both columns show or neither does.
    m_tree->setColumnHidden(DescriptionColumn, !on);
    findText();
    fitColumns();
}

void QPersonListView::addClicked()
{
    if (!m_persons)
        return;
    // Declared outside the loop, so a failed attempt reopens the dialog with what the operator had
    // entered. The loop ends on cancel, on success or when the view is unbound.
    QPersonInfo person;
    for (;;) {
        QPersonEditDialog dialog(person, this);
        if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
            return;
        person = dialog.person();
        QIfHolder<IfSetPerson> command = qCreateCommand<IfSetPerson>(m_services.app());
        if (!command)
            continue;
        qCmdRequest<QSetPerson>(command.get())->person = person;
        // The dialog ran an event loop, in which the connection to the persons object may have
        // been given up.
        if (!m_persons)
            return;
        QIfHolder<IfObjectProxy> target = m_persons;
        if (run(target.get(), command.get(), this, m_services, tr("Unable to add person!")))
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
    // The record is copied out before the dialog opens, because a load during the dialog deletes
    // the rows; item must not be used after that point.
    QPersonInfo person = personOf(item);
    // The background fetch may not have reached this row yet, so the picture is asked for now,
    // before the dialog shows it.
    person.image = pictureNow(item);
    QPersonEditDialog dialog(person, this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    QIfHolder<IfSetPerson> command = qCreateCommand<IfSetPerson>(m_services.app());
    if (!command) {
        QPrompt::critical(this, tr("Error!"), tr("Unable to change person data!"));
        return;
    }
    qCmdRequest<QSetPerson>(command.get())->person = dialog.person();
    if (!m_persons)
        return;
    QIfHolder<IfObjectProxy> target = m_persons;
    // The result needs no handling here: on success the row changes with the next load, not by
    // this call.
    run(target.get(), command.get(), this, m_services, tr("Unable to change person data!"));
}

void QPersonListView::removeClicked()
{
    // Passes the id and not the row, which a load may delete while the question below is open.
    if (QTreeWidgetItem *item = m_tree->currentItem())
        removePerson(item->data(CardIdColumn, Qt::UserRole).toLongLong());
}

void QPersonListView::removePerson(qint64 id)
{
    if (!m_persons)
        return;
    // Anything but a clear Yes, closing the box included, removes nothing.
    if (QPrompt::warning(this, tr("Warning!"),
            tr("Are you sure you want to remove data of that person?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QIfHolder<IfDelPerson> command = qCreateCommand<IfDelPerson>(m_services.app());
    if (!command) {
        QPrompt::critical(this, tr("Error!"), tr("Unable to remove data!"));
        return;
    }
    qCmdRequest<QDelPerson>(command.get())->personId = id;
    // Checked again because the view may have been unbound while the question was open.
    if (!m_persons)
        return;
    QIfHolder<IfObjectProxy> target = m_persons;
    run(target.get(), command.get(), this, m_services, tr("Unable to remove data!"));
}

QString QPersonListView::imagesPath()
{
    QIfHolder<IfGetPersonImagesPath> command
        = qCreateCommand<IfGetPersonImagesPath>(m_services.app());
    if (!command || !m_persons)
        return QString();
    QIfHolder<IfObjectProxy> target = m_persons;
    // Failure gives an empty path, and the folder dialog is still opened with it.
    if (!run(target.get(), command.get(), this, m_services, QStringLiteral("DEFAULT_MESSAGE")))
        return QString();
    return qCmdResponse<QGetPersonImagesPath>(command.get())->path;
}

void QPersonListView::setImagesPath(const QString &path)
{
    QIfHolder<IfSetPersonImagesPath> command
        = qCreateCommand<IfSetPersonImagesPath>(m_services.app());
    // Checked here as well, since the folder dialog has run between the caller's check and this
    // call.
    if (!command || !m_persons)
        return;
    qCmdRequest<QSetPersonImagesPath>(command.get())->path = path;
    QIfHolder<IfObjectProxy> target = m_persons;
    run(target.get(), command.get(), this, m_services, QStringLiteral("DEFAULT_MESSAGE"));
}

void QPersonListView::changeImagesDirClicked()
{
    if (!m_persons)
        return;
    // The current path is fetched from the server before the dialog opens, to serve as its
    // starting folder. Cancelling gives an empty string, which leaves the server's setting alone.
    const QString folder
        = QPrompt::getExistingDirectory(this, tr("Pictures directory:"), imagesPath());
    if (!folder.isEmpty())
        setImagesPath(folder);
}
