/*
 * Shows one e-map scene in a graphics view and turns slider drags into changes of the selected
 * item. The constructor builds the widgets first, since everything after it fills or connects
 * them, then takes scene, title and parent from the e-map manager. A selection change in the scene
 * sets m_selected and loads the sliders; a slider drag goes the other way, into m_selected. The
 * slider panel shows while two conditions hold, a camera selected and an administrator logged in,
 * and a change of either one re-evaluates it.
 */
#include "client/archive/emapview.h"

#include "client/archive/emapitem.h"
#include "client/archive/emapscene.h"
#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/emapmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"

#include <QAction>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kVideoPrefix = QStringLiteral("video.");

// The dot belongs to the prefix: "video.7" is a camera, "videowall.7" is not. A null item is no
// camera, so callers may pass an empty selection.
bool isCamera(const QGraphicsEmapItem *item)
{
    return item && item->object().startsWith(kVideoPrefix);
}

} // namespace

// Keeps the first two dot-separated sections of the name: "emap.5.left" becomes "emap.5", the key
// for all the manager calls below.
QEmapView::QEmapView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_name(name.section(QLatin1Char('.'), 0, 1))
{
    delete localSettings;
    delete globalSettings;
    buildForm();

    // Without a manager, or without a scene of this name, the view still opens: the graphics view
    // stays empty, and a missing manager also leaves the title blank and the parent button hidden.
    EmapManagerInterface *emaps = services.shell().emaps();
    QEmapScene *scene = emaps ? emaps->scene(m_name) : nullptr;
    if (scene)
        scene->indexForViews();
    m_graphicsView->setScene(scene);
    // Recorder names come from the server.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setText(emaps ? emaps->emapText(m_name) : QString());

    const QString parentEmap = emaps ? emaps->parentEmap(m_name) : QString();
    if (!parentEmap.isEmpty() && !parentEmap.contains(QLatin1String(".root"))) {
        // The text matters when no action can be made: a default action replaces the button's text
        // and icon with its own.
        m_parentButton->setText(emaps->emapText(parentEmap));
        if (QAction *up = services.actionManager().createAction(nullptr, parentEmap, {})) {
            // The action is created without a parent, so the view takes ownership here and the
            // action goes with it.
            up->setParent(this);
            m_parentButton->setDefaultAction(up);
        }
    } else {
        m_parentButton->hide();
    }

    m_graphicsView->setInteractive(true);
    if (scene)
        connect(scene, &QGraphicsScene::selectionChanged, this, &QEmapView::itemSelectionChanged);
    m_panel->hide();
    connect(&services.admin(), &QAdminManager::loginChanged, this, &QEmapView::onAdminLoginChanged);
}

QEmapView::~QEmapView() = default;

// Called once, from the constructor, before any member widget is used. The two lambdas give each
// slider and button its object name and place; the order of their calls is the order on screen.
void QEmapView::buildForm()
{
    setObjectName(QStringLiteral("QEmapView"));
    resize(1202, 743);
    setWindowTitle(tr("E-maps"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    auto *header = new QHBoxLayout();
    header->setObjectName(QStringLiteral("horizontalLayout"));
    outer->addLayout(header);

    m_titleLabel = new QLabel(tr("Title"), this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont font = m_titleLabel->font();
    font.setPointSize(12);
    m_titleLabel->setFont(font);
    header->addWidget(m_titleLabel);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("itemConfigWidget"));
    auto *panelLayout = new QHBoxLayout(m_panel);
    panelLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    panelLayout->setContentsMargins(1, 1, 1, 1);
    // The expanding spacer takes the free width and pushes the sliders to the right.
    panelLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    const auto slider
        = [&](const char *labelName, const QString &text, const char *sliderName, int maximum) {
              auto *label = new QLabel(text, m_panel);
              label->setObjectName(QLatin1String(labelName));
              panelLayout->addWidget(label);
              auto *control = new QSlider(Qt::Horizontal, m_panel);
              control->setObjectName(QLatin1String(sliderName));
              control->setRange(0, maximum);
              panelLayout->addWidget(control);
              return control;
          };
    // Rotation ends at 359 because 360 would be the same direction as 0, while an opening of 360
    // is a full circle and differs from 0.
    m_rotationSlider = slider("label", tr("Rotation:"), "rotationSlider", 359);
    m_aovSlider = slider("label_2", tr("Angle of view:"), "aovSlider", 360);
    m_radiusSlider = slider("label_3", tr("Radius:"), "radiusSlider", 999);
    header->addWidget(m_panel);

    const auto button = [&](const char *objectName, const char *icon) {
        auto *tool = new QToolButton(this);
        tool->setObjectName(QLatin1String(objectName));
        tool->setIcon(QIcon(QLatin1String(icon)));
        header->addWidget(tool);
        return tool;
    };
    m_parentButton = button("patentButton", ":/icons/up.png");
    m_zoomOutButton = button("zoomOutButton", ":/icons/zoom_out.png");
    m_zoomOutButton->setText(tr("Zoom Out"));
    m_zoomInButton = button("zoomInButton", ":/icons/zoom_in.png");

    m_graphicsView = new QGraphicsView(this);
    m_graphicsView->setObjectName(QStringLiteral("graphicsView"));
    m_graphicsView->setDragMode(QGraphicsView::ScrollHandDrag);
    m_graphicsView->setCacheMode(QGraphicsView::CacheBackground);
    outer->addWidget(m_graphicsView);

    // Only dragging a slider changes the item.
    connect(m_rotationSlider, &QSlider::sliderMoved, this, &QEmapView::rotationChanged);
    connect(m_aovSlider, &QSlider::sliderMoved, this, &QEmapView::aovChanged);
    connect(m_radiusSlider, &QSlider::sliderMoved, this, &QEmapView::radiusChanged);
    connect(m_zoomOutButton, &QToolButton::clicked, this, &QEmapView::zoomOut);
    connect(m_zoomInButton, &QToolButton::clicked, this, &QEmapView::zoomIn);
}

bool QEmapView::isAdministrator() const
{
    return m_services.admin().isLoggedIn();
}

void QEmapView::onAdminLoginChanged(bool loggedIn)
{
    // The sliders need no refresh here: a selection loads them even while nobody is logged in, so
    // a login only has to reveal them.
    m_panel->setVisible(loggedIn && isCamera(m_selected));
}

void QEmapView::itemSelectionChanged()
{
    // Cleared first, so that an emptied selection or a view without a scene leaves no old item for
    // the sliders to change.
    m_selected = nullptr;
    QGraphicsScene *scene = m_graphicsView->scene();
    const QList<QGraphicsItem *> selected
        = scene ? scene->selectedItems() : QList<QGraphicsItem *>();
    if (selected.isEmpty()) {
        m_panel->hide();
        return;
    }
    // Every item of an e-map scene is an e-map item.
    m_selected = static_cast<QGraphicsEmapItem *>(selected.constFirst());
    if (!isCamera(m_selected)) {
        m_panel->hide();
        return;
    }
    // setValue() emits no sliderMoved, so loading the sliders never writes back to the item. That
    // matters because the sliders hold less than the item can: a rotation of 45.7 shows as 45 and
    // a radius of 1200 as 999, yet the item keeps its own values until a drag.
    m_rotationSlider->setValue(int(m_selected->rotation()));
    m_aovSlider->setValue(m_selected->angleOfView());
    m_radiusSlider->setValue(int(m_selected->radius()));
    m_panel->setVisible(isAdministrator());
}

void QEmapView::zoomIn()
{
    // Levels run from 0 to 3. From the starting level 1, two steps reach level 3 at scale 4, and a
    // third does nothing.
    if (m_zoomLevel > 2)
        return;
    m_graphicsView->scale(m_zoomFactor, m_zoomFactor);
    ++m_zoomLevel;
}

void QEmapView::zoomOut()
{
    if (m_zoomLevel <= 0)
        return;
    // The exact inverse of zoomIn(). With a factor of 2 both steps are exact in floating point, so
    // zooming in and out brings back the same scale.
    m_graphicsView->scale(1 / m_zoomFactor, 1 / m_zoomFactor);
    --m_zoomLevel;
}

void QEmapView::rotationChanged(int value)
{
    if (m_selected)
        m_selected->setRotation(value);
}

void QEmapView::aovChanged(int value)
{
    if (m_selected)
        m_selected->setAngleOfView(value);
}

void QEmapView::radiusChanged(int value)
{
    if (m_selected)
        m_selected->setRadius(value);
}
