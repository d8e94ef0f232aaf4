/*
 * Joins a combo box to a tree: the tree's model is the combo's model and the tree is its popup
 * view, and the tree's current item is the real choice. A combo box shows rows of one parent only,
 * so the root index is moved to the current item's parent while closed and to the top while open.
 * Index changes reach onItemActivated, which reports the tree's object unless m_signalsOn is off.
 */
#include "client/widgets/xmlcombobox.h"

#include "client/widgets/xmltreewidget.h"

#include <QDomDocument>
#include <QHeaderView>

QXmlComboBox::QXmlComboBox(QWidget *parent, IconManagerInterface *icons)
    : QComboBox(parent)
    , m_icons(icons)
    , m_tree(new QXmlTreeWidget(this, icons))
{
    m_tree->header()->hide();
    m_tree->setItemsExpandable(false);
    m_tree->setDragEnabled(false);
    // The model has to be set before the view: setView gives the view the combo's model if it has
    // another, and a QTreeWidget does not take a foreign model.
    setModel(m_tree->model());
    setView(m_tree);
    setMinimumWidth(40);
    setMaxVisibleItems(50);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QXmlComboBox::onItemActivated);
}

QXmlComboBox::~QXmlComboBox() = default;

QString QXmlComboBox::selectedObject() const
{
    return m_tree->selectedObject();
}

QString QXmlComboBox::objectAt(int n) const
{
    return m_tree->objectAt(n);
}

void QXmlComboBox::setIconManager(IconManagerInterface *icons)
{
    m_icons = icons;
    m_tree->setIconManager(icons);
}

bool QXmlComboBox::setContent(const QDomElement &items, bool showRoot)
{
    // Refilling changes the combo's current index, which would otherwise be reported as a choice.
    m_signalsOn = false;
    const bool ok = m_tree->setContent(items, showRoot);
    m_tree->expandAll();
    m_popupWidthStale = true;
    m_signalsOn = true;
    return ok;
}

int QXmlComboBox::popupWidth() const
{
    if (m_popupWidthStale) {
        m_popupWidthStale = false;
        m_tree->resizeColumnToContents(0);
        m_popupWidth = qMax(m_tree->columnWidth(0) + 5, kMinimumPopupWidth);
    }
    return m_popupWidth;
}

void QXmlComboBox::showPopup()
{
    // Goes to the top level so that the popup lists the whole tree and not just the current item's
    // siblings.
    setRootModelIndex(QModelIndex());
    m_tree->setMinimumWidth(popupWidth());
    QComboBox::showPopup();
}

void QXmlComboBox::hidePopup()
{
    QComboBox::hidePopup();
    rootAtCurrentItem();
}

QSize QXmlComboBox::sizeHint() const
{
    return QSize(popupWidth(), QComboBox::sizeHint().height());
}

void QXmlComboBox::rootAtCurrentItem()
{
    const QModelIndex current = m_tree->currentIndex();
    setRootModelIndex(current.isValid() ? current.parent() : QModelIndex());
}

void QXmlComboBox::onItemActivated(int row)
{
    const QModelIndex root = rootModelIndex();
    // The row counts below the root. With a valid root the tree must be moved to that row; with an
    // invalid one the row could belong to a nested item too, so the tree's own current item
    // stands.
    if (root.isValid())
        m_tree->setCurrentIndex(m_tree->model()->index(row, 0, root));
    if (m_signalsOn)
        emit currentItemChanged(selectedObject());
}

void QXmlComboBox::setSelectedObject(const QString &object)
{
    if (object == selectedObject())
        return;
    m_tree->selectObject(object);
    // The root must move before the index is set. If "Yard" is row 1 under "Cameras" and "Relay"
    // is row 1 at the top, the old root would select the wrong one.
    rootAtCurrentItem();
    const QModelIndex current = m_tree->currentIndex();
    setCurrentIndex(current.isValid() ? current.row() : -1);
}

void QXmlComboBox::setSelectedObjectNoSignals(const QString &object)
{
    m_signalsOn = false;
    setSelectedObject(object);
    m_signalsOn = true;
}

void QXmlComboBox::testWidget()
{
    QDomDocument document(QStringLiteral("mydocument"));
    auto item = [&document](QDomElement parent, const QString &text, const QString &icon,
                    const QString &object = QString()) {
        QDomElement element = document.createElement(QStringLiteral("item"));
        element.setAttribute(QStringLiteral("text"), text);
        element.setAttribute(QStringLiteral("icon"), icon);
        if (!object.isEmpty())
            element.setAttribute(QStringLiteral("object"), object);
        parent.appendChild(element);
        return element;
    };
    QDomElement root = document.createElement(QStringLiteral("item"));
    root.setAttribute(QStringLiteral("text"), QStringLiteral("Root"));
    root.setAttribute(QStringLiteral("icon"), QStringLiteral("folder"));
    document.appendChild(root);
    QDomElement folder = item(root, QStringLiteral("Folder 1"), QStringLiteral("folder"));
    for (int i = 0; i < 10; ++i) {
        item(folder, QStringLiteral("S1 channel name"), QStringLiteral("audio"),
            QStringLiteral("audio.DEVICE_ID.1"));
    }
    QDomElement camera = item(folder, QStringLiteral("C1 camera name"), QStringLiteral("camera"),
        QStringLiteral("camera.DEVICE_ID.4"));
    for (int i = 0; i < 10; ++i) {
        item(camera, QStringLiteral("S1 channel name"), QStringLiteral("audio"),
            QStringLiteral("audio.DEVICE_ID.1"));
    }
    m_signalsOn = false;
    setContent(root, false);
    m_signalsOn = true;
    // Runs with signals on, so this choice is reported.
    setSelectedObject(QStringLiteral("camera.DEVICE_ID.4"));
}
