#pragma once

// A combo box whose drop-down is an XML item tree (see QXmlTreeWidget): the
// whole tree shows while the popup is open, and the chosen item's text shows
// when it is closed, also for a nested item. Choices are reported by object.
// Filling never reports a choice.
//
// GUI thread only.

#include <QComboBox>
#include <QDomElement>

class IconManagerInterface;
class QXmlTreeWidget;

class QXmlComboBox : public QComboBox
{
    Q_OBJECT

public:
    static constexpr int kMinimumPopupWidth = 150;

    explicit QXmlComboBox(QWidget *parent = nullptr, IconManagerInterface *icons = nullptr);
    ~QXmlComboBox() override;

    QString selectedObject() const;
    QString objectAt(int n) const;
    void setIconManager(IconManagerInterface *icons);

    QXmlTreeWidget *tree() const { return m_tree; }
    // The tree's first column fitted to its texts, 5 pixels more, at least
    // kMinimumPopupWidth; worked out when first asked after a filling, since
    // only the open popup and the size hint show it.
    int popupWidth() const;

    void showPopup() override;
    void hidePopup() override;
    QSize sizeHint() const override;

public slots:
    bool setContent(const QDomElement &items, bool showRoot = false);
    void setSelectedObject(const QString &object);
    void setSelectedObjectNoSignals(const QString &object);
    // Fills the combo with a fixed sample document.
    void testWidget();

signals:
    void currentItemChanged(const QString &object);

private slots:
    void onItemActivated(int row);

private:
    // The parent of the tree's current item becomes the combo's root.
    void rootAtCurrentItem();

    bool m_signalsOn = true;
    mutable int m_popupWidth = kMinimumPopupWidth;
    mutable bool m_popupWidthStale = false;
    IconManagerInterface *m_icons;
    QXmlTreeWidget *m_tree;
};
