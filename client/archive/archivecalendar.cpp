#include "client/archive/archivecalendar.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

QKivCalendarWidget::QKivCalendarWidget(QWidget *parent)
    : QCalendarWidget(parent)
{
    connect(this, &QCalendarWidget::clicked, this, &QKivCalendarWidget::onClicked);
    // Weekend days look like any other day.
    QTextCharFormat weekend;
    weekend.setForeground(palette().color(foregroundRole()));
    setWeekdayTextFormat(Qt::Saturday, weekend);
    setWeekdayTextFormat(Qt::Sunday, weekend);
}

void QKivCalendarWidget::clearSelection()
{
    m_begin = QDate();
    m_end = QDate();
    updateCells();
}

void QKivCalendarWidget::onClicked(const QDate &date)
{
    if (!date.isValid())
        return;
    if (!m_begin.isValid() || m_begin != m_end || date < m_begin) {
        m_begin = date;
        m_end = date;
    } else if (date > m_end) {
        m_end = date;
    }
    updateCells();
}

void QKivCalendarWidget::paintCell(QPainter *painter, const QRect &rect, const QDate &date) const
{
    QColor background = palette().color(backgroundRole());
    QColor text = palette().color(foregroundRole());
    if (m_begin.isValid() && m_begin <= date && date <= m_end)
        background = Qt::yellow;
    if (date < minimumDate() || date > maximumDate())
        text.setAlpha(64);
    painter->save();
    painter->fillRect(rect, background);
    painter->setPen(text);
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

QArchiveCalendarDialog::QArchiveCalendarDialog(QWidget *parent)
    : QDialog(parent)
    , m_calendar(new QKivCalendarWidget(this))
    , m_clear(new QToolButton(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("QArchiveCalendarDialog"));
    resize(389, 318);
    setWindowIcon(QIcon(QStringLiteral(":/icons/calendar.png")));
    setWindowTitle(tr("Select range :"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    m_calendar->setObjectName(QStringLiteral("calendarWidget"));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setGridVisible(true);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    layout->addWidget(m_calendar);

    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    m_clear->setObjectName(QStringLiteral("toolButton"));
    m_clear->setAutoRaise(true);
    m_clear->setText(tr("Clear selection"));
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    row->addWidget(m_clear);
    row->addWidget(m_buttons);
    layout->addLayout(row);

    connect(m_clear, &QToolButton::released, m_calendar, &QKivCalendarWidget::clearSelection);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void QArchiveCalendarDialog::setArchiveRange(qint64 first, qint64 last)
{
    if (first <= 0 || last <= 0)
        return;
    // Only days that hold recordings: none after the last one, and none in
    // the future, where a recorder's clock ahead of ours would put them.
    const QDate today = m_today.isValid() ? m_today : QDate::currentDate();
    const QDate begin = qMin(QDateTime::fromMSecsSinceEpoch(first).date(), today);
    const QDate end = qMax(begin, qMin(QDateTime::fromMSecsSinceEpoch(last).date(), today));
    m_calendar->setDateRange(begin, end);
}

qint64 QArchiveCalendarDialog::selectionBegin() const
{
    const QDate day = m_calendar->selectionBegin();
    return day.isValid() ? QDateTime(day, QTime(0, 0, 0, 0)).toMSecsSinceEpoch() : 0;
}

qint64 QArchiveCalendarDialog::selectionEnd() const
{
    const QDate day = m_calendar->selectionEnd();
    return day.isValid() ? QDateTime(day, QTime(23, 59, 59, 0)).toMSecsSinceEpoch() : 0;
}
