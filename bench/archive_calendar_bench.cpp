// The archive calendar on the offscreen platform: the month of March 2026
// with a 30-day selection and the archive's limits (2 to 31 March), repainted
// by QKivCalendarWidget, against a plain QCalendarWidget showing the same
// month at the same size in the same run. Both render into the same image;
// the rounds alternate so that both see the same machine load.
//
// Printed: microseconds per repaint of both and the speed ratio (reference
// time / our time; aim 0.8).
#include "client/archive/archivecalendar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 15;
constexpr int kPaintsPerRound = 40;

double paintUs(QWidget &widget, QImage &target)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kPaintsPerRound; ++i)
        widget.render(&target);
    return double(timer.nsecsElapsed()) / 1000 / kPaintsPerRound;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const QDate shown(2026, 3, 15);
    QKivCalendarWidget ours;
    ours.setFirstDayOfWeek(Qt::Monday);
    ours.setGridVisible(true);
    ours.setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    ours.setDateRange(QDate(2026, 3, 2), QDate(2026, 3, 31));
    ours.setSelectedDate(shown);
    ours.onClicked(QDate(2026, 3, 1));
    ours.onClicked(QDate(2026, 3, 30));

    QCalendarWidget plain;
    plain.setFirstDayOfWeek(Qt::Monday);
    plain.setGridVisible(true);
    plain.setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    plain.setSelectedDate(shown);

    for (QWidget *widget : {static_cast<QWidget *>(&ours), static_cast<QWidget *>(&plain)}) {
        widget->resize(389, 260);
        widget->show();
    }
    QApplication::processEvents();
    QImage target(ours.size(), QImage::Format_ARGB32_Premultiplied);
    // Warm both (fonts, style caches).
    paintUs(ours, target);
    paintUs(plain, target);

    std::vector<double> oursUs;
    std::vector<double> plainUs;
    for (int round = 0; round < kRounds; ++round) {
        oursUs.push_back(paintUs(ours, target));
        plainUs.push_back(paintUs(plain, target));
    }
    const double a = median(oursUs);
    const double b = median(plainUs);
    std::printf("selection %s to %s, limits %s to %s\n",
        qPrintable(ours.selectionBegin().toString(Qt::ISODate)),
        qPrintable(ours.selectionEnd().toString(Qt::ISODate)),
        qPrintable(ours.minimumDate().toString(Qt::ISODate)),
        qPrintable(ours.maximumDate().toString(Qt::ISODate)));
    std::printf("QKivCalendarWidget repaint: %.1f us (median of %d rounds)\n", a, kRounds);
    std::printf("QCalendarWidget repaint:    %.1f us\n", b);
    std::printf("ratio (reference / ours): %.2f (aim >= 0.8)\n", b / a);
    std::fflush(stdout);
    return 0;
}
