/*
 * Lays a framed rich-text label over a view and keeps it in step through an event filter on that
 * view. Moves and resizes lead to place(), shows and hides to setWanted(), which combines the
 * caller's wish with the view's visibility.
 */
#include "client/window/emptyhint.h"

#include <QEvent>

namespace {

constexpr int kMaximumWidth = 460;
constexpr int kBorder = 10;

} // namespace

QEmptyHint::QEmptyHint(QWidget *view)
    : QLabel(view && view->parentWidget() ? view->parentWidget() : view)
    , m_view(view)
{
    setObjectName(QStringLiteral("emptyHint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps the native window below from turning the parents into native windows too.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setMargin(14);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // An explicit hide, so showing the parent does not bring the panel up; setWanted() decides
    // that.
    QLabel::setVisible(false);
    if (view)
        view->installEventFilter(this);
}

void QEmptyHint::setHint(const QString &title, const QStringList &lines)
{
    // The same text again: laying it out anew would change nothing.
    if (title == m_title && lines == m_lines && !text().isEmpty())
        return;
    m_title = title;
    m_lines = lines;
    // Title and lines are escaped, so a "<" in them shows as text.
    QString html
        = QStringLiteral("<p style=\"font-size:large\"><b>%1</b></p>").arg(title.toHtmlEscaped());
    for (const QString &line : lines)
        html += QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
    setText(html);
    place();
}

void QEmptyHint::setWanted(bool wanted)
{
    m_wanted = wanted;
    const bool shown = wanted && m_view && m_view->isVisible();
    QLabel::setVisible(shown);
    if (shown) {
        place();
        raise();
    }
}

void QEmptyHint::place()
{
    if (!m_view)
        return;
    // A child of the view needs the view's own coordinates, a sibling those of the common parent.
    const QRect area = parentWidget() == m_view ? m_view->rect() : m_view->geometry();
    // A view 1000 wide gives 460, one 300 wide gives 280, and one 15 wide gives 0 instead of a
    // negative width.
    const int width = qMax(0, qMin(kMaximumWidth, area.width() - 2 * kBorder));
    const int height = qMin(heightForWidth(width), qMax(0, area.height() - 2 * kBorder));
    QRect panel(0, 0, width, height);
    panel.moveCenter(area.center());
    setGeometry(panel);
}

bool QEmptyHint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
            place();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            // The wish is unchanged; calling again applies the view's new visibility.
            setWanted(m_wanted);
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}
