#pragma once

// Runs a long export in steps under a progress dialog with a Cancel button,
// as a wait of the popup runner (QPopupRunner::execWait): the dialog's own
// loop runs the steps one after another, so the window keeps painting and
// Cancel is seen between two steps. A step does one piece of the work (a
// page of results, a few thousand rows) and says how far the export got.
//
// GUI thread only.

#include <QString>

#include <functional>

class QWidget;

class QExportProgress
{
public:
    enum class Outcome { Done, Cancelled, Failed };

    struct Step
    {
        qint64 done = 0; // rows (or pages) written so far
        qint64 total = 0; // of how many; 0 while not known
        bool finished = false; // nothing more to do
        bool failed = false; // stop: this step went wrong
    };
    using StepFunction = std::function<Step()>;

    // Runs step() until it says finished or failed, or the user cancels;
    // label is the dialog's text, title its window title.
    static Outcome run(
        QWidget *parent, const QString &title, const QString &label, const StepFunction &step);
};
