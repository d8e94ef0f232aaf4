#pragma once

// A bar of action buttons composed by the administrator: actions dragged onto
// the area (their names as plain text) snap to a grid of 36-pixel cells and
// can be moved, restyled and removed. Outside administrator mode the buttons
// simply trigger their actions. The arrangement is kept in the view's global
// settings group as the lists "types", "rects" (in cells) and "styles"; entry
// i of the three lists is one button.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSize>

class QDropEvent;
class QMimeData;

struct QToolAreaItem
{
    QString type;
    QRect rect; // in cells
    int style = -1; // Qt::ToolButtonStyle, -1: the button's own default
};

class QToolAreaView : public QViewWidget
{
    Q_OBJECT

public:
    static constexpr const char *kHotspotX = "application/x-hotspot-x";
    static constexpr const char *kHotspotY = "application/x-hotspot-y";
    static constexpr const char *kObjectWidth = "application/x-object-width";
    static constexpr const char *kObjectHeight = "application/x-object-height";
    static constexpr const char *kButtonStyle = "application/x-toolbutton-style";

    QToolAreaView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QToolAreaView() override;

    void save(GlobalSettingsInterface *settings) override;
    void load(GlobalSettingsInterface *settings) override;

    // The "Drag actions here ..." text of an empty area in administrator
    // mode; on by default.
    void setHintVisible(bool visible);

    // Places a button of the action (created through the action manager) on
    // the cells; style -1 keeps the button's default. False when the action
    // cannot be created.
    bool placeAction(const QRect &cells, const QString &type, int style);
    // Removes and deletes every button.
    void removeAllActions() { clearButtons(); }

    QHash<QWidget *, QToolAreaItem> items() const { return m_items; }
    QPoint dropCellValue() const { return m_dropCell; }
    QSize dropSizeValue() const { return m_dropSize; }
    bool paintGrid() const { return m_paintGrid; }

    // The mime data of a drag of the button grabbed at hotspot (in the
    // button's pixels); null for a widget that is no button of the area.
    QMimeData *buttonMimeData(QWidget *button, const QPoint &hotspot) const;
    // The button's drag without a drag loop: hides it, and removes it unless
    // the drop's action was Qt::IgnoreAction.
    void finishButtonDrag(QWidget *button, Qt::DropAction result);

    static int cellPixels() { return kCell; }
    static QRect cellsToPixels(const QRect &cells);
    // The pixel rectangle of a button on its cells.
    static QRect buttonGeometry(const QRect &cells);

public slots:
    void displayObjectContextMenu(QWidget *object, QPoint pos);
    void setPaintGrid(bool paintGrid);

protected:
    // The buttons' actions, cells and styles as the settings keep them
    // ("types", "rects", "styles"); the caller locks and commits.
    void saveItems(GlobalSettingsInterface *settings) const;
    // Places the buttons that the settings keep; false, placing nothing,
    // when they keep no list at all (the area was never saved).
    bool loadItems(GlobalSettingsInterface *settings);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *createButton(const QString &type, int style);
    ActionManagerInterface &actions() const { return m_services.actionManager(); }

    const QConsoleServices m_services;
    bool placeButton(const QRect &rect, const QString &type, int style);
    bool isFree(const QRect &rect) const;
    QSize cellSize(QWidget *widget) const;
    void removeButton(QWidget *widget);
    void clearButtons();
    void fitButton(QWidget *button);
    void startButtonDrag(QWidget *widget);
    QPoint dropCell(const QDropEvent *event) const;
    QSize dropSize(const QDropEvent *event);
    int dropStyle(const QDropEvent *event) const;
    void setDropCell(const QPoint &cell);
    void setDropSize(const QSize &size);
    bool isAdmin() const;

    static constexpr int kCell = 36;

    bool m_paintGrid = false;
    bool m_hintVisible = true;
    QPoint m_dropCell;
    QSize m_dropSize;
    bool m_dropFree = true;
    QWidget *m_pressedButton = nullptr;
    QPoint m_pressPosition;
    QHash<QWidget *, QToolAreaItem> m_items;
};
