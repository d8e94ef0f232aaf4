/*
 * Turns the address book into item widgets and the user's actions back into changes of the book.
 * Rows and book indexes match: refreshAddressList() puts profile i in row i and the add tile after
 * the last one, and dropEvent() relies on this when it moves a profile. Tile signals arrive in the
 * on... slots, where the changes to the book pass a login first. Profiles are found again by id,
 * not by row, because dialogs run between the click and the change. The slots do not touch the
 * tiles themselves; addressListChanged brings the rebuild.
 */
#include "client/window/connectionlistwidget.h"

#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/connectioneditwidget.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/connectionlistitemwidget.h"

#include <QDropEvent>
#include <QMouseEvent>
#include <QUuid>

namespace {
// Tile i waits i times this long before it fades in: with three profiles the delays are 0, 50 and
// 100 ms, and the add tile follows at 150 ms.
const int kShowStepMs = 50;
const QSize kTileSize(310, 160);
} // namespace

QConnectionListWidget::QConnectionListWidget(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("connectAddressBookWidget"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setSpacing(0);
    setLayoutMode(QListView::Batched);
    setResizeMode(QListView::Adjust);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragDropMode(QAbstractItemView::InternalMove);
}

void QConnectionListWidget::attach(const QConsoleServices &services)
{
    // Without this, a second attach() would leave the list listening to the former book as well,
    // or twice to the same one.
    if (m_book)
        disconnect(m_book, nullptr, this, nullptr);
    m_services = services;
    m_book = services.connection().addressBook();
    if (m_book)
        connect(m_book, &QConnectionAddressBook::addressListChanged, this,
            &QConnectionListWidget::refreshAddressList);
    refreshAddressList();
}

void QConnectionListWidget::refreshAddressList()
{
    // A public slot, so it can run before attach(); the list is then left empty, without even the
    // add tile.
    clear();
    if (!m_services)
        return;
    const int count = m_book ? m_book->count() : 0;
    for (int i = 0; i < count; ++i) {
        auto *item = new QListWidgetItem(this);
        item->setSizeHint(kTileSize);
        auto *tile
            = new QConnectionListItemWidget(*m_services, this, m_book->at(i), i * kShowStepMs);
        setItemWidget(item, tile);
        connect(tile, &QConnectionListItemWidget::configTriggered, this,
            &QConnectionListWidget::onEditAddress);
        connect(tile, &QConnectionListItemWidget::deleteTriggered, this,
            &QConnectionListWidget::onRemoveAddress);
        connect(tile, &QConnectionListItemWidget::connectTriggered, this,
            &QConnectionListWidget::onConnect);
    }
    auto *item = new QListWidgetItem(this);
    item->setSizeHint(kTileSize);
    // Enabled only: the add tile can be neither selected nor dragged, so a drag does not start
    // from a row that has no profile.
    item->setFlags(Qt::ItemIsEnabled);
    auto *tile = new QConnectionListItemWidget(*m_services, this, count * kShowStepMs);
    setItemWidget(item, tile);
    connect(tile, &QConnectionListItemWidget::addItemTriggered, this,
        &QConnectionListWidget::onAddAddress);
}

void QConnectionListWidget::onAddAddress()
{
    // The test of m_book also guards m_services: attach() sets the services before the book, so a
    // book implies that the optional holds a value.
    if (!m_book || !m_services->admin().logInInteractive(this))
        return;
    QConnectionAddress address;
    // Id128 gives 32 hex digits without braces or hyphens. The id has to be unique, as editing and
    // removing find the profile by it.
    address.id = QStringLiteral("connection") + QUuid::createUuid().toString(QUuid::Id128);
    address.description = tr("New profile ...");
    QConnectionEditWidget form(this);
    form.setEditMode(true);
    form.setAddress(address);
    if (form.run() != QDialog::Accepted)
        return;
    const QConnectionAddress added = form.address();
    if (m_book->add(added))
        emit addressAdded(added);
}

void QConnectionListWidget::onEditAddress(const QConnectionAddress &address)
{
    if (!m_book || !m_services->admin().logInInteractive(this))
        return;
    QConnectionEditWidget form(this);
    form.setEditMode(true);
    form.setAddress(address);
    if (form.run() != QDialog::Accepted)
        return;
    // The book may have changed while the form was open.
    const int index = m_book->indexOf(address.id);
    if (index < 0)
        return;
    QConnectionAddress edited = form.address();
    // The profile keeps its id whatever the form returns, so later lookups by id still find it.
    edited.id = address.id;
    if (m_book->replace(index, edited))
        emit contentChanged();
}

void QConnectionListWidget::onRemoveAddress(const QConnectionAddress &address)
{
    if (!m_book || !m_services->admin().logInInteractive(this))
        return;
    // A profile that is already gone needs no question.
    if (m_book->indexOf(address.id) < 0)
        return;
    if (QPrompt::question(this, tr("KIV"), tr("Are you sure you want to remove this item ?"),
            QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    // Looked up again: the question runs the event loop.
    if (m_book->remove(m_book->indexOf(address.id)))
        emit contentChanged();
}

void QConnectionListWidget::onConnect(const QConnectionAddress &address)
{
    emit connectAddress(address);
}

void QConnectionListWidget::mousePressEvent(QMouseEvent *event)
{
    // Only the left button sets the row that a drag starts from; a press beside the tiles stores
    // -1, which makes dropEvent() leave the book alone.
    if (event->button() == Qt::LeftButton) {
        QListWidgetItem *pressed = itemAt(event->pos());
        m_pressRow = pressed ? row(pressed) : -1;
    }
    QListWidget::mousePressEvent(event);
}

void QConnectionListWidget::dropEvent(QDropEvent *event)
{
    // The target is read before the list's own handling moves its items.
    QListWidgetItem *target = itemAt(event->pos());
    const int targetRow = target ? row(target) : -1;
    QListWidget::dropEvent(event);
    // Taken and reset in one step, so a later drop cannot reuse the row of an old press.
    const int from = std::exchange(m_pressRow, -1);
    // The add tile's row equals count(), one past the last profile, hence the clamp: with three
    // profiles a drop on row 3 moves to index 2.
    if (m_book && from >= 0 && targetRow >= 0 && m_services->admin().logInInteractive(this))
        m_book->move(from, qBound(0, targetRow, m_book->count() - 1));
    // Needed even when nothing moved in the book: the base class may have shifted the items
    // already, and after a refused login or a drop beside the tiles the rebuild restores the
    // book's order.
    refreshAddressList();
}
