/*
 * Fills a two-column item model from the children of an XML node and keeps its rows in step with
 * the actions behind them. The fill asks the action manager for an action per named object, stores
 * the row number in the action's data, and connects its change signal to the model. When an action
 * changes later, the slot reads that number back to find the cell to refresh. Rows must therefore
 * keep their positions after the fill.
 */
#include "client/widgets/quickaccessdialogmodel.h"

#include "client/shell/actionmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"

#include <QAction>
#include <QDomElement>

namespace {

// Whether the console shows its dark style, on which the number cells take a
// dark background. The console has only its light style so far.
bool isDarkStyle()
{
    return false;
}

} // namespace

QQuickAccessDialogModel::QQuickAccessDialogModel(const QConsoleServices &services, QObject *parent)
    : QStandardItemModel(parent)
    , m_services(services)
{ }

QQuickAccessDialogModel::~QQuickAccessDialogModel() = default;

void QQuickAccessDialogModel::actionChanged()
{
    // Works only as a slot: sender() is null on a direct call, which then does nothing.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    bool ok = false;
    // An action without a number in its data, or with a row that no longer exists, is ignored.
    const int row = action->data().toInt(&ok);
    QStandardItem *entry = ok ? item(row, 1) : nullptr;
    if (!entry)
        return;
    entry->setText(action->text());
    entry->setIcon(action->icon());
}

void fillXmlItemModel(QQuickAccessDialogModel *model, const QDomNode &node, bool showNoServerHint)
{
    if (!model)
        return;
    const QConsoleServices &services = model->services();
    model->setColumnCount(2);
    const QBrush background
        = isDarkStyle() ? QBrush(QColor(0xff111111u)) : QBrush(QColor(Qt::lightGray));

    const QDomNodeList children = node.childNodes();
    // Only a node with no children at all gets the hint; if it has children but none names an
    // object, no row is added.
    if (children.isEmpty()) {
        const bool noServer = showNoServerHint && services.current().device().isEmpty();
        auto *hint
            = new QStandardItem(noServer ? QQuickAccessDialogModel::tr("No server selected !")
                                         : QQuickAccessDialogModel::tr("No items available"));
        hint->setFlags(Qt::NoItemFlags);
        model->appendRow({new QStandardItem, hint});
        return;
    }

    IconManagerInterface &icons = services.icons();
    ActionManagerInterface &actions = services.actionManager();
    for (int i = 0; i < children.size(); ++i) {
        // A child that is not an element, such as a comment, becomes a null element with no
        // attributes and is skipped below.
        const QDomElement child = children.at(i).toElement();
        const QString object = child.attribute(QStringLiteral("object"));
        if (object.isEmpty())
            continue;

        // Skipped children still count: if the second of three names no object, the rows show 1
        // and 3.
        auto *number = new QStandardItem(QString::number(i + 1));
        QFont font = number->font();
        font.setBold(true);
        // A font sized in pixels reports a point size of -1, so it is enlarged in pixels instead.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() + 2);
        else
            font.setPixelSize(font.pixelSize() + 2);
        number->setFont(font);
        number->setSizeHint(QSize(30, 22));
        number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        number->setBackground(background);

        auto *entry = new QStandardItem(child.attribute(QStringLiteral("text")));
        entry->setIcon(icons.icon(child.attribute(QStringLiteral("icon")), IconNormal));

        // Taken before the append, this is the new row's index; it can differ from i after skipped
        // children or when the model already had rows.
        const int row = model->rowCount();
        model->appendRow({number, entry});

        // Without an action the text and icon from the XML stay.
        if (QAction *action = actions.createAction(model, object, {})) {
            entry->setIcon(action->icon());
            entry->setText(action->text());
            // Set before connecting, because setData itself emits changed.
            action->setData(row);
            QObject::connect(
                action, &QAction::changed, model, &QQuickAccessDialogModel::actionChanged);
        }
    }
}
