/*
 * Runs a long job in pieces on the GUI thread: a zero-interval timer calls the step function from
 * inside the modal dialog's own event loop, so painting and the Cancel button get their turn
 * between pieces. Each step's counts go to the progress bar, and the step that reports an end
 * fixes the outcome and closes the dialog.
 */
#include "client/widgets/exportprogress.h"

#include "client/widgets/popuprunner.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QTimer>

QExportProgress::Outcome QExportProgress::run(
    QWidget *parent, const QString &title, const QString &label, const StepFunction &step)
{
    QProgressDialog dialog(
        label, QCoreApplication::translate("QExportProgress", "Cancel"), 0, 0, parent);
    dialog.setObjectName(QStringLiteral("exportProgress"));
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    // The outcome is this function's, not the dialog's: it neither hides nor
    // resets itself at the maximum.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);

    // Stands until a step reports an end, so Cancel, a dialog closed otherwise and one that was
    // refused over a retired page all return Cancelled.
    Outcome outcome = Outcome::Cancelled;
    bool inStep = false;
    QTimer steps;
    steps.setInterval(0);
    QObject::connect(&steps, &QTimer::timeout, &dialog, [&] {
        // setValue of a modal progress dialog processes events: no step runs
        // inside another.
        if (inStep || !dialog.isVisible())
            return;
        if (dialog.wasCanceled()) {
            steps.stop();
            return;
        }
        inStep = true;
        const Step result = step();
        // While the total is 0 the range stays 0 to 0, which Qt shows as a busy bar; larger counts
        // are capped because the dialog takes int.
        if (result.total > 0 && dialog.maximum() != int(qMin<qint64>(result.total, INT_MAX)))
            dialog.setMaximum(int(qMin<qint64>(result.total, INT_MAX)));
        dialog.setValue(int(qMin<qint64>(result.done, INT_MAX)));
        inStep = false;
        // Tested after setValue has processed events: a Cancel clicked during the last step still
        // ends as Done, or as Failed.
        if (result.failed || result.finished) {
            steps.stop();
            outcome = result.failed ? Outcome::Failed : Outcome::Done;
            dialog.done(QDialog::Accepted);
        }
    });
    steps.start();
    QPopupRunner::execWait(&dialog);
    steps.stop();
    return outcome;
}
