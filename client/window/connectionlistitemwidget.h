#pragma once

// One tile of the connection list: an address with its image, description
// and delete button, or the tile that adds a profile. Tiles fade in after
// their show delay; the delete button fades in while the pointer is over the
// tile. A click (press and release of the left button less than 10 pixels
// apart) connects, adds or deletes; the right button offers the profile's
// properties.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/widgets/connectionaddress.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QListWidget;
class QPropertyAnimation;

class QConnectionListItemWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha)
    Q_PROPERTY(double buttonAlpha READ buttonAlpha WRITE setButtonAlpha)

public:
    // An address tile.
    QConnectionListItemWidget(const QConsoleServices &services, QListWidget *list,
        const QConnectionAddress &address, int showDelayMs);
    // The add tile.
    QConnectionListItemWidget(const QConsoleServices &services, QListWidget *list, int showDelayMs);

    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    double buttonAlpha() const { return m_buttonAlpha; }
    void setButtonAlpha(double alpha);

    bool isAddTile() const { return m_addTile; }
    QConnectionAddress address() const { return m_address; }
    QPixmap image() const { return m_image; }
    // The delete button's rectangle; empty on the add tile.
    QRect deleteButtonRect() const;

signals:
    void deleteTriggered(const QConnectionAddress &address);
    void configTriggered(const QConnectionAddress &address);
    void connectTriggered(const QConnectionAddress &address);
    void addItemTriggered();

public slots:
    void showItem();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setUp(int showDelayMs);
    void showContextMenu(const QPoint &globalPos);

    const QConsoleServices m_services;
    QListWidget *const m_list;
    const bool m_addTile;
    QPoint m_pressPos;
    QPixmap m_image;
    QPixmap m_deletePixmap;
    QConnectionAddress m_address;
    QPropertyAnimation *m_alphaAnimation = nullptr;
    QPropertyAnimation *m_buttonAnimation = nullptr;
    double m_alpha = 0;
    double m_buttonAlpha = 0;
};
