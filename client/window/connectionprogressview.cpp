/*
 * Lays out a title, a progress bar and a message in a vertically centred column and animates the
 * two labels. The constructor only fills in placeholder text; a subclass calls start() once the
 * connection manager knows the current address, and onAction() then advances the message and the
 * step count together.
 */
#include "client/window/connectionprogressview.h"

#include "client/shell/kivinterface.h"
#include "client/widgets/connectionmanager.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

QLabel *bigLabel(const char *name, const QString &text, int pointSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    return label;
}

// The animation drives a graphics effect, as windowOpacity works on top-level windows only. The
// widget owns both objects; setting a new effect deletes the previous one, so start() may be
// called again.
void fadeIn(QWidget *widget, int durationMs)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(durationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->start();
}

} // namespace

QConnectionProgressView::QConnectionProgressView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent, const char *formName, const QString &message)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_connection(services.connection())
{
    setObjectName(QLatin1String(formName));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    m_name = bigLabel("connectionName", tr("KIV Proffessional"), 48, this);
    layout->addWidget(m_name);
    auto *row = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setMaximumWidth(300);
    m_progress->setTextVisible(false);
    row->addStretch();
    row->addWidget(m_progress);
    row->addStretch();
    layout->addLayout(row);
    m_message = bigLabel("connectionMessage", message, 12, this);
    layout->addWidget(m_message);
    layout->addStretch();
}

void QConnectionProgressView::start()
{
    m_name->setText(m_connection.currentAddress().description);
    fadeIn(m_name, 600);
    fadeIn(m_message, 800);
    // With minimum and maximum both 0 the bar shows a busy indicator.
    m_progress->setMaximum(0);
    m_steps = 0;
}

void QConnectionProgressView::onAction(const QString &message)
{
    m_message->setText(message);
    ++m_steps;
    // QProgressBar ignores values outside its range: with a maximum of 5 the sixth message still
    // changes the text and m_steps, but the bar stays at 5.
    m_progress->setValue(m_steps);
}
