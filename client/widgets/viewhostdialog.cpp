/*
 * Wraps a view created by name in a dialog and turns button clicks into apply(), accept and
 * reject. The view is created with the dialog as its parent, so while it is being built it can set
 * "applyButton" on the dialog and connect to apply(). The final buttons are therefore chosen only
 * after the view exists. From then on clicked() handles every button of the box.
 */
#include "client/widgets/viewhostdialog.h"

#include "client/shell/viewmanager.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QViewHostDialog::QViewHostDialog(const QString &viewName, const QString &title,
    const QConsoleServices &services, QWidget *parent, const QHash<QString, QVariant> &context,
    bool allowApply)
    : QDialog(parent)
    , m_viewName(viewName)
    , m_context(context)
{
    // 1. The dialog's own context.
    m_context.setWindow(QStringLiteral("window1"));
    // These values go into the dialog's own copy of the context before it is passed to the view;
    // the caller's hash is untouched.
    m_context.setWindowNumber(0);
    m_context.setArchiveMode(0);
    m_context.setArchiveNumber(0);

    // 2. The form.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QViewHostDialog"));
    resize(521, 358);
    setWindowTitle(tr("Dialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_viewLayout = new QVBoxLayout;
    m_viewLayout->setObjectName(QStringLiteral("viewLayout"));
    layout->addLayout(m_viewLayout);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Raised);
    layout->addWidget(frame);
    m_buttons = new QDialogButtonBox(Qt::Horizontal, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    // A first set only; step 5 replaces it once the view has had its chance to ask for Apply.
    m_buttons->setStandardButtons(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
    layout->addWidget(m_buttons);
    // Connected to the box and not to single buttons, so it still holds after the buttons are
    // replaced.
    connect(m_buttons, &QDialogButtonBox::clicked, this, &QViewHostDialog::clicked);
    setWindowTitle(title);

    // 3. and 4. The view, or the error text.
    m_widget
        = services.viewManager().createView(this, viewName, nullptr, nullptr, m_context.toHash());
    if (!m_widget)
        m_widget = new QLabel(
            tr("Error displaying view ! This view is not supported in this application version."),
            this);

    // 5. The buttons the view and the caller ask for.
    if (allowApply && property("applyButton").toBool())
        m_buttons->setStandardButtons(
            QDialogButtonBox::Apply | QDialogButtonBox::Close | QDialogButtonBox::Ok);
    else
        m_buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // 6.
    m_viewLayout->addWidget(m_widget);
    m_widget->show();
}

void QViewHostDialog::clicked(QAbstractButton *button)
{
    switch (m_buttons->standardButton(button)) {
    case QDialogButtonBox::Ok:
        // Emitted before accept(), so that directly connected views apply their changes while the
        // dialog is still open.
        emit apply();
        accept();
        break;
    case QDialogButtonBox::Close:
        accept();
        break;
    case QDialogButtonBox::Apply:
        emit apply();
        break;
    // Cancel arrives here, as does a button that is not one of the box's standard buttons.
    default:
        reject();
        break;
    }
}
