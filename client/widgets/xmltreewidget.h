#pragma once

// A tree filled from an XML item document: "item" elements with "text",
// "additionalText", "icon" and "object"; an item without object is a heading.
// The tree reports the user's choices by object string, never by row. A
// document is shown whole or not at all. Dragging an item out carries its
// object as "text/plain"; dropped texts are reported the same way.
//
// GUI thread only.

#include <QDomNode>
#include <QRect>
#include <QTreeWidget>

#include <functional>

class IconManagerInterface;

class QXmlTreeWidgetItem : public QTreeWidgetItem
{
public:
    static constexpr int kType = QTreeWidgetItem::UserType;

    QXmlTreeWidgetItem()
        : QTreeWidgetItem(kType)
    { }
    explicit QXmlTreeWidgetItem(QTreeWidgetItem *parent)
        : QTreeWidgetItem(parent, kType)
    { }

    QString object() const { return m_object; }
    void setObject(const QString &object) { m_object = object; }

private:
    QString m_object;
};

class QXmlTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit QXmlTreeWidget(QWidget *parent = nullptr, IconManagerInterface *icons = nullptr);
    ~QXmlTreeWidget() override;

    // Shows the node's child elements (or, with showRoot, the node itself) as
    // the tree's items. False, with the tree left empty, when an element
    // other than "item" is met.
    bool setContent(const QDomNode &node, bool showRoot = false);
    // The same, each item handed to prepare once its children are in it and
    // before it joins the tree, where every change of an item is a notice to
    // the model and its views.
    bool setContent(const QDomNode &node, bool showRoot,
        const std::function<void(QXmlTreeWidgetItem *)> &prepare);
    // Used for items added afterwards.
    void setIconManager(IconManagerInterface *icons) { m_icons = icons; }
    IconManagerInterface *iconManager() const { return m_icons; }

    // The current item's object, empty without one.
    QString selectedObject() const;
    // Makes the first item with the object current; the empty object clears
    // the current item. False, with the current item kept, when none has it.
    bool selectObject(const QString &object);
    // The first item, parents before children, whose object is this one.
    QXmlTreeWidgetItem *findItemByObject(const QString &object) const;
    // The object of the n-th item in that order, empty past the end.
    QString objectAt(int n) const;

    // The previous button is deleted; the tree owns the new one (may be null).
    void setToolButton(QWidget *button);

    // The translation of a data text, or the text itself when it has none.
    static QString translateItemText(const QString &text);

    // Accept dragged texts that are not objects of this tree.
    bool acceptAnyDrop = false;

public slots:
    void setItemsTextEditable(bool editable);

signals:
    void currentItemChanged(const QString &object);
    void itemTextEdited(const QString &object, const QString &text);
    void itemDroppedOnAnother(const QString &droppedObject, const QString &targetObject);
    void objectDropped(const QString &object);
    void itemRightClicked(const QString &object);
    void itemLeftClicked(const QString &object);
    void toolButtonClicked(const QString &object);

protected:
    virtual bool addItem(const QDomElement &element, QTreeWidgetItem *parent);
    virtual bool addChildItems(const QDomNode &node, QTreeWidgetItem *parent);
    virtual bool acceptsDrop(const QString &text);

    // Every item in iteration order (depth first, parents before children).
    QList<QXmlTreeWidgetItem *> allItems() const;
    static QString objectOf(const QTreeWidgetItem *item);

    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

protected slots:
    void onCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void onItemChanged(QTreeWidgetItem *item, int column);
    void onToolButtonClicked();

private:
    void placeToolButton(const QPoint &pos);
    void setDropIndicator(const QRect &rect);

    IconManagerInterface *m_icons;
    bool m_signalsOn = true;
    const std::function<void(QXmlTreeWidgetItem *)> *m_prepare = nullptr;
    bool m_itemsTextEditable = false;
    QWidget *m_toolButton = nullptr;
    QRect m_dropIndicator;
};
