#pragma once

// The connection profiles as tiles: one per address of the connection
// manager's address book, in book order, then the tile that adds a profile.
// Adding, editing, removing and reordering need administrator rights;
// connecting needs none and is left to whoever listens to connectAddress.
// A drop moves the dragged profile to the drop target's place in the book
// (onto the add tile: to the end); the list is rebuilt from the book after
// every drop and every change of the book.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/widgets/connectionaddress.h"

#include <QListWidget>

#include <optional>

class QConnectionListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit QConnectionListWidget(QWidget *parent = nullptr);

    // Binds the list to the connection manager's address book and fills it.
    void attach(const QConsoleServices &services);
    QConnectionAddressBook *addressBook() const { return m_book; }

signals:
    void addressAdded(const QConnectionAddress &address);
    void connectAddress(const QConnectionAddress &address);
    void contentChanged();

public slots:
    void refreshAddressList();
    void onAddAddress();
    void onConnect(const QConnectionAddress &address);
    void onRemoveAddress(const QConnectionAddress &address);
    void onEditAddress(const QConnectionAddress &address);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    std::optional<QConsoleServices> m_services;
    QConnectionAddressBook *m_book = nullptr;
    int m_pressRow = -1;
};
