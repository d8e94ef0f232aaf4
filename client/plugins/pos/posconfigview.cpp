/*
 * Builds a form of two combo boxes and five percent boxes and moves their values to and from a
 * shared configuration object. The constructor builds the fields, joins the page to its host's
 * apply mechanism and then loads the stored values; applyChanges() goes the opposite way, from the
 * fields to the setters and then to save(). The configuration holds the text box as fractions of 1
 * and the transparency on a scale of 255, while the fields show whole percents, so the conversions
 * in loadValues() and applyChanges() must stay inverse to each other.
 */
#include "client/plugins/pos/posconfigview.h"

#include "client/widgets/objectpage.h"

#include "client/plugins/pos/videolayerposconfig.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QSpinBox>

namespace {

QLabel *heading(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QPalette palette = label->palette();
    // All three colour groups are set so that the heading keeps its look when the window loses
    // focus; only the text turns grey when disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText,
            group == QPalette::Disabled ? QColor(120, 120, 120) : QColor(255, 255, 255));
        palette.setColor(group, QPalette::Window, QColor(105, 105, 105));
    }
    label->setPalette(palette);
    // A label paints no background of its own by default, so without this the grey Window colour
    // would not show.
    label->setAutoFillBackground(true);
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    label->setFrameShape(QFrame::NoFrame);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMargin(10);
    return label;
}

QSpinBox *percentBox(const QString &name, int minimum, int value, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setSuffix(QStringLiteral("%"));
    box->setSingleStep(5);
    // The range comes before the value, because setValue() clamps to the range in force at that
    // moment.
    box->setRange(minimum, 100);
    box->setValue(value);
    return box;
}

} // namespace

// A null config is allowed: the page then keeps the defaults from setupUi(), and applyChanges()
// does nothing. The signals are connected before the values are loaded, so loading Left and Top
// also adjusts the limits of Width and Height.
QPosConfigView::QPosConfigView(KivInterface *shell, VideoLayerPosConfig *config,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_shell(shell)
    , m_config(config)
{
    setupUi();
    qJoinHostApply(this, parent);
    loadValues();
}

void QPosConfigView::setupUi()
{
    setObjectName(QStringLiteral("QPosConfigView"));
    setWindowTitle(QStringLiteral("Form"));
    resize(763, 650);
    auto *outer = new QGridLayout(this);
    outer->setObjectName(QStringLiteral("gridLayout_2"));
    outer->setContentsMargins(25, 25, 25, 25);
    auto *grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout"));
    outer->addLayout(grid, 0, 0);

    auto addRow = [&](int row, const QString &name, const QString &text, QWidget *field) {
        auto *label = new QLabel(text, this);
        label->setObjectName(name);
        label->setIndent(20);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
    };

    grid->addWidget(
        heading(QStringLiteral("configLabel_1"), tr("POS video text overlay"), this), 0, 0, 1, 3);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
    m_layoutBox = new QComboBox(this);
    m_layoutBox->setObjectName(QStringLiteral("layoutBox"));
    // The position in this list is the stored value: loadValues() passes maxLayout() as the index
    // and applyChanges() stores the index, so 0 is "1x1" and 2 is all three grids. Reordering the
    // items would change the meaning of stored settings.
    m_layoutBox->addItems(
        {QStringLiteral("1x1"), QStringLiteral("2x2, 1x1"), QStringLiteral("3x3, 2x2, 1x1")});
    addRow(2, QStringLiteral("label"), tr("Display on layout :"), m_layoutBox);
    m_colorBox = new QComboBox(this);
    m_colorBox->setObjectName(QStringLiteral("colorBox"));
    // QT_TR_NOOP only marks the names for the translation tools; the lookup happens in the
    // tr(text) call of the loop.
    const std::pair<const char *, Qt::GlobalColor> colours[] = {
        {QT_TR_NOOP("white"), Qt::white},
        {QT_TR_NOOP("black"), Qt::black},
        {QT_TR_NOOP("red"), Qt::red},
        {QT_TR_NOOP("dark red"), Qt::darkRed},
        {QT_TR_NOOP("green"), Qt::green},
        {QT_TR_NOOP("dark green"), Qt::darkGreen},
        {QT_TR_NOOP("blue"), Qt::blue},
        {QT_TR_NOOP("dark blue"), Qt::darkBlue},
        {QT_TR_NOOP("yellow"), Qt::yellow},
        {QT_TR_NOOP("dark yellow"), Qt::darkYellow},
        {QT_TR_NOOP("cyan"), Qt::cyan},
        {QT_TR_NOOP("dark cyan"), Qt::darkCyan},
        {QT_TR_NOOP("magenta"), Qt::magenta},
        {QT_TR_NOOP("dark magenta"), Qt::darkMagenta},
        {QT_TR_NOOP("gray"), Qt::gray},
        {QT_TR_NOOP("dark gray"), Qt::darkGray},
    };
    for (const auto &[text, colour] : colours) {
        QPixmap swatch(24, 24);
        swatch.fill(colour);
        // The QColor in the item data is what loading searches for and applying stores, so the
        // visible name can be translated freely.
        m_colorBox->addItem(QIcon(swatch), tr(text), QColor(colour));
    }
    m_colorBox->setIconSize(QSize(24, 24));
    addRow(3, QStringLiteral("label_6"), tr("Font color"), m_colorBox);
    m_transparencyBox = percentBox(QStringLiteral("transparencyBox"), 0, 50, this);
    addRow(4, QStringLiteral("label_7"), tr("Background transparency"), m_transparencyBox);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Fixed), 5, 0);
    grid->addWidget(
        heading(QStringLiteral("configLabel_2"), tr("POS video text overlay position"), this), 6, 0,
        1, 3);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 7, 0);
    m_xBox = percentBox(QStringLiteral("xBox"), 0, 10, this);
    m_yBox = percentBox(QStringLiteral("yBox"), 0, 80, this);
    m_widthBox = percentBox(QStringLiteral("widthBox"), 10, 80, this);
    m_heightBox = percentBox(QStringLiteral("heightBox"), 10, 20, this);
    addRow(8, QStringLiteral("label_2"), tr("Left"), m_xBox);
    addRow(9, QStringLiteral("label_3"), tr("Top"), m_yBox);
    addRow(10, QStringLiteral("label_4"), tr("Width"), m_widthBox);
    addRow(11, QStringLiteral("label_5"), tr("Height"), m_heightBox);
    // The two expanding spacers take up the spare height below the rows and the spare width in the
    // third column, which keeps the fields together at the top left.
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 12, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 12, 2);

    // Each call places its second field after its first, so the pairs have to follow the chain
    // from top to bottom.
    setTabOrder(m_layoutBox, m_colorBox);
    setTabOrder(m_colorBox, m_transparencyBox);
    setTabOrder(m_transparencyBox, m_xBox);
    setTabOrder(m_xBox, m_yBox);
    setTabOrder(m_yBox, m_widthBox);
    setTabOrder(m_widthBox, m_heightBox);

    connect(
        m_xBox, qOverload<int>(&QSpinBox::valueChanged), this, &QPosConfigView::onLeftValueChanged);
    connect(
        m_yBox, qOverload<int>(&QSpinBox::valueChanged), this, &QPosConfigView::onTopValueChanged);
}

void QPosConfigView::loadValues()
{
    if (!m_config)
        return;
    m_config->load();
    const QRectF rect = m_config->rect();
    // Left and Top are set before Width and Height because their slots move the limits. If Left
    // was 60, Width is limited to 40; loading 10 and 80 first raises the limit to 90, so 80 fits,
    // whereas the other order would cut it to 40. Rounding matters too: 0.29 * 100 comes out just
    // below 29 and would truncate to 28.
    m_xBox->setValue(qRound(rect.x() * 100));
    m_yBox->setValue(qRound(rect.y() * 100));
    m_widthBox->setValue(qRound(rect.width() * 100));
    m_heightBox->setValue(qRound(rect.height() * 100));
    m_layoutBox->setCurrentIndex(m_config->maxLayout());
    // The stored number runs against the percentage: 255 is 0 % and 0 is 100 %. A stored 127 gives
    // 128 / 255 * 100 = 50.2, shown as 50.
    m_transparencyBox->setValue(int((255 - m_config->transparency()) / 255.0 * 100));
    m_colorBox->setCurrentIndex(m_colorBox->findData(m_config->fontColor()));
}

void QPosConfigView::onLeftValueChanged(int value)
{
    // With Left at 30 the width may be at most 70; a larger value in the box is lowered to 70 by
    // the spin box itself.
    m_widthBox->setMaximum(100 - value);
}

void QPosConfigView::onTopValueChanged(int value)
{
    // The same coupling for the vertical direction: Top at 80 leaves at most 20 for the height.
    m_heightBox->setMaximum(100 - value);
}

void QPosConfigView::applyChanges()
{
    if (!m_config)
        return;
    m_config->setMaxLayout(m_layoutBox->currentIndex());
    m_config->setRect(QRectF(m_xBox->value() / 100.0, m_yBox->value() / 100.0,
        m_widthBox->value() / 100.0, m_heightBox->value() / 100.0));
    // Without a chosen item the stored colour stays (an unknown stored
    // colour selects none).
    if (m_colorBox->currentIndex() >= 0)
        m_config->setFontColor(m_colorBox->currentData().value<QColor>());
    // The inverse of the conversion in loadValues(), also truncated: 50 % gives 127.5 and is
    // stored as 127, which loads as 50 again.
    m_config->setTransparency(int((1.0 - m_transparencyBox->value() / 100.0) * 255));
    // Saving comes after all setters so that it covers the new values; its result only selects the
    // message.
    const bool saved = m_config->save();
    QPrompt::information(this, tr("POS"),
        saved ? tr("Configuration saved.") : tr("Configuration not saved."), QMessageBox::Ok);
}

QWidget *QPosConfigViewFactory::create(QWidget *parent, const QString &,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context)
{
    // The page keeps its settings in the shared configuration.
    delete localSettings;
    // The caller hands over both settings objects, so they have to be deleted here, as the page
    // does not receive them.
    delete globalSettings;
    return new QPosConfigView(m_shell, m_config, context, parent);
}
