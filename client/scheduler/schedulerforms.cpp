/*
 * Builds five dialogs that each edit one scheduler item: a date range, a weekly time table, one or
 * two PTZ presets, or a program to start. Every constructor puts its fields above a shared row of
 * Ok and Cancel and connects Ok to the form's configure slot. loadItem runs a Get command and
 * copies the response into the widgets; the configure slot copies the widgets into the request of
 * a Set command and runs it. Between the two the widgets hold the edited values, so what a widget
 * clamps or drops is not sent back. Without a command, or after a failed Get, the widgets stay as
 * they are.
 */
#include "client/scheduler/schedulerforms.h"

#include "client/scheduler/comboselection.h"
#include "client/scheduler/timetablewidget.h"
#include "client/shell/iconmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "framework/cmd.h"
#include "messages/scheduler_messages/schedulermessages.h"

#include <QDateEdit>
#include <QDebug>
#include <QDomDocument>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The earliest date that can be chosen, and the date both editors hold until loadItem fills them.
const QDate kFirstDate(2012, 6, 1);
const QTime kDayStart(0, 0, 0);
// A range ends in the last whole second of its day, so equal start and end dates give 86,399
// seconds on a 24-hour day, not an empty range.
const QTime kDayEnd(23, 59, 59);

// QSpinBox clamps what it is given to its range: a wait time of 12000 shows as 9999, and Ok then
// sends 9999.
QSpinBox *secondsBox(QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QStringLiteral("spinBox"));
    spin->setRange(0, 9999);
    spin->setSuffix(QStringLiteral(" s"));
    return spin;
}

// setObjectName keeps a QString of its own, so name need not outlive the call. It is read as
// Latin-1; keep it plain ASCII.
QLineEdit *lineEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QXmlComboBox *channelBox(QWidget *parent, const QConsoleServices &services)
{
    return itemComboBox(parent, services.icons(), QStringLiteral("comboBox"));
}

// A preset number as typed; 0 for anything that is not a number.
qint32 presetNumber(const QLineEdit *edit)
{
    bool ok = false;
    // toInt also fails on overflow: " 12 " gives 12, while "3000000000" and an empty field give 0.
    // A minus sign is accepted, so "-5" goes through as -5.
    const qint32 number = edit->text().trimmed().toInt(&ok);
    return ok ? number : 0;
}

// Zero counts as no stored date and shows today instead of 1 January 1970. setDate leaves the time
// of day alone, so in a fresh form the start keeps 00:00:00 and the end 23:59:59; any other value
// brings its own time along.
void showDate(QDateEdit *edit, qint64 milliseconds)
{
    if (milliseconds == 0)
        edit->setDate(QDate::currentDate());
    else
        edit->setDateTime(QDateTime::fromMSecsSinceEpoch(milliseconds));
}

} // namespace

// Creates the two buttons and an empty vertical layout, but does not place the buttons: the
// derived constructor adds its rows first and then calls buttonRow().
QSchedulerFormBase::QSchedulerFormBase(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent, const QString &title)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    setWindowTitle(title);
    // The layout installs itself on the dialog, which owns it. buttonRow() and the derived
    // constructors get it back through layout() and cast it to QVBoxLayout unchecked, so its type
    // cannot change here alone.
    new QVBoxLayout(this);
    m_ok = new QPushButton(tr("Ok"), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Cancel is the same for all the forms and is connected here. Ok runs a different slot in each
    // form, so the derived constructors connect it.
    connect(m_cancel, &QPushButton::pressed, this, &QDialog::reject);
    setOkButton(m_ok);
}

// Call it once, after the form's own rows: addLayout appends, so a row added later would land
// below the buttons. The stretch in front takes the spare width and keeps the buttons together at
// the far end.
QHBoxLayout *QSchedulerFormBase::buttonRow()
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
    return row;
}

// Date range.

QSchedulerDatesEventConfigView::QSchedulerDatesEventConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerFormBase(
        services, name, localSettings, globalSettings, context, parent, tr("Date range"))
{
    auto *form = new QFormLayout;
    m_begin = new QDateEdit(this);
    m_begin->setObjectName(QStringLiteral("beginEdit"));
    m_begin->setCalendarPopup(true);
    m_begin->setMinimumDateTime(QDateTime(kFirstDate, kDayStart));
    m_begin->setMinimumTime(kDayStart);
    m_begin->setDateTime(QDateTime(kFirstDate, kDayStart));
    m_end = new QDateEdit(this);
    m_end->setObjectName(QStringLiteral("endEdit"));
    m_end->setCalendarPopup(true);
    // The minimum carries 23:59:59 as well, so an end pushed forward by the limit lands at the
    // close of the day and not at its beginning.
    m_end->setMinimumDateTime(QDateTime(kFirstDate, kDayEnd));
    m_end->setMinimumTime(kDayEnd);
    m_end->setDateTime(QDateTime(kFirstDate, kDayEnd));
    form->addRow(tr("Start date:"), m_begin);
    form->addRow(tr("End date:"), m_end);
    static_cast<QVBoxLayout *>(layout())->addLayout(form);
    buttonRow();
    // Connected before loadItem can run, so that a loaded start date moves the limit of the end
    // just as a typed one does.
    connect(
        m_begin, &QDateEdit::dateChanged, this, &QSchedulerDatesEventConfigView::startDateChanged);
    connect(m_ok, &QPushButton::pressed, this, &QSchedulerDatesEventConfigView::configureEvent);
}

// Keeps the end from lying before the start. Raising the minimum drags an earlier end along: with
// the end on 10 June, a start of 15 June makes the end 15 June, 23:59:59. Moving the start back
// lowers the limit but leaves the end where it is.
void QSchedulerDatesEventConfigView::startDateChanged(const QDate &date)
{
    m_end->setMinimumDate(date);
    // The minimum date resets the minimum time: the end keeps its 23:59:59.
    m_end->setMinimumTime(kDayEnd);
}

void QSchedulerDatesEventConfigView::loadItem()
{
    QIfHolder<QSchedulerGetTaskDates> command = eventCommand<QSchedulerGetTaskDates>();
    if (!command)
        return;
    if (!runGet(command.get()))
        return;
    // The start goes first because its dateChanged signal resets the minimum of the end. In the
    // other order, on a repeated load, a stored end before the previously shown start would be
    // clamped to that start.
    showDate(m_begin, command->responseRecord().begin);
    showDate(m_end, command->responseRecord().end);
    qDebug() << "Begin time:" << m_begin->dateTime().toString();
    qDebug() << "End time:" << m_end->dateTime().toString();
}

void QSchedulerDatesEventConfigView::configureEvent()
{
    QIfHolder<QSchedulerSetTaskDates> command = eventCommand<QSchedulerSetTaskDates>();
    if (!command)
        return;
    QSchedulerSetTaskDatesReq &request = command->requestRecord();
    qDebug() << "Begin time:" << m_begin->dateTime().toString();
    qDebug() << "End time:" << m_end->dateTime().toString();
    // The editors hold local time, and the record takes milliseconds since 1970 in UTC. showDate
    // makes the reverse conversion, so a change of time specification has to be made in both
    // places.
    request.begin = m_begin->dateTime().toMSecsSinceEpoch();
    request.end = m_end->dateTime().toMSecsSinceEpoch();
    runSet(command.get());
}

// Time table.

QSchedulerTimeTableEventConfigView::QSchedulerTimeTableEventConfigView(
    const QConsoleServices &services, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerFormBase(
        services, name, localSettings, globalSettings, context, parent, tr("Time table"))
{
    auto *main = static_cast<QVBoxLayout *>(layout());
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(new QLabel(tr("Title"), this));
    m_title = lineEdit(this, "titleEdit");
    titleRow->addWidget(m_title);
    main->addLayout(titleRow);
    m_draw = new QTimeTableWidget(this);
    m_draw->setObjectName(QStringLiteral("drawWidget"));
    m_draw->setFixedSize(600, 320);
    main->addWidget(m_draw);
    auto *hintRow = new QHBoxLayout;
    auto *picture = new QLabel(this);
    picture->setPixmap(QPixmap(QStringLiteral(":/icons/info.png")));
    hintRow->addWidget(picture);
    // The stretch factor of 1 gives the spare width to the text, so the picture stays right beside
    // it.
    hintRow->addWidget(new QLabel(tr("Press Ctrl + left mouse button to deselect area"), this), 1);
    main->addLayout(hintRow);
    buttonRow();
    connect(m_ok, &QPushButton::pressed, this, &QSchedulerTimeTableEventConfigView::configureEvent);
}

void QSchedulerTimeTableEventConfigView::loadItem()
{
    QIfHolder<QSchedulerGetTimeTable> command = eventCommand<QSchedulerGetTimeTable>();
    if (!command)
        return;
    if (!runGet(command.get()))
        return;
    const QSchedulerGetTimeTableRes &response = command->responseRecord();
    m_title->setText(response.title);
    // A new array of full size, all bits false, replaces what the widget held. setBit needs an
    // index that already exists, so the size has to be set before the loop.
    m_draw->week = QBitArray(kSchedulerWeekFlags);
    for (int i = 0; i < kSchedulerWeekFlags; ++i)
        m_draw->week.setBit(i, response.week[size_t(i)]);
    // The bits were written straight into the widget's member, so the repaint has to be requested
    // here.
    m_draw->update();
}

void QSchedulerTimeTableEventConfigView::configureEvent()
{
    QIfHolder<QSchedulerSetTimeTable> command = eventCommand<QSchedulerSetTimeTable>();
    if (!command)
        return;
    QSchedulerSetTimeTableReq &request = command->requestRecord();
    request.title = m_title->text();
    const QBitArray &week = m_draw->week;
    // The size is tested before the bit because testBit needs an index inside the array, and the
    // widget's array may be shorter when no load has filled it. Flags past its end are sent as
    // false.
    for (int i = 0; i < kSchedulerWeekFlags; ++i)
        request.week[size_t(i)] = i < week.size() && week.testBit(i);
    runSet(command.get());
}

// PTZ preset.

QSchedulerPtzPresetActionConfigView::QSchedulerPtzPresetActionConfigView(
    const QConsoleServices &services, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerFormBase(
        services, name, localSettings, globalSettings, context, parent, tr("Recall preset"))
{
    auto *form = new QFormLayout;
    m_combo = channelBox(this, services);
    m_preset = lineEdit(this, "presetEdit");
    m_spin = secondsBox(this);
    form->addRow(tr("Video channel:"), m_combo);
    form->addRow(tr("Preset:"), m_preset);
    form->addRow(tr("Recall after:"), m_spin);
    static_cast<QVBoxLayout *>(layout())->addLayout(form);
    buttonRow();
    connect(
        m_ok, &QPushButton::pressed, this, &QSchedulerPtzPresetActionConfigView::configureAction);
}

void QSchedulerPtzPresetActionConfigView::loadItem()
{
    QIfHolder<QSchedulerGetPtzPreset> command = actionCommand<QSchedulerGetPtzPreset>();
    if (!command)
        return;
    if (!runGet(command.get()))
        return;
    const QSchedulerGetPtzPresetRes &response = command->responseRecord();
    // The response carries both the channels on offer and the chosen one, so one Get is enough to
    // fill the box and select in it.
    showItemDocument(m_combo, response.channels, response.videoId);
    m_preset->setText(QString::number(response.preset));
    m_spin->setValue(response.waitTime);
}

void QSchedulerPtzPresetActionConfigView::configureAction()
{
    QIfHolder<QSchedulerSetPtzPreset> command = actionCommand<QSchedulerSetPtzPreset>();
    if (!command)
        return;
    QSchedulerSetPtzPresetReq &request = command->requestRecord();
    request.videoId = m_combo->selectedObject();
    // Text that is not a number does not stop the Set: the preset is then sent as 0.
    request.preset = presetNumber(m_preset);
    request.waitTime = m_spin->value();
    runSet(command.get());
}

// PTZ presets.

QSchedulerPtzPresetsActionConfigView::QSchedulerPtzPresetsActionConfigView(
    const QConsoleServices &services, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerFormBase(
        services, name, localSettings, globalSettings, context, parent, tr("Configure action"))
{
    auto *form = new QFormLayout;
    m_combo = channelBox(this, services);
    m_preset1 = lineEdit(this, "preset1Edit");
    m_preset2 = lineEdit(this, "preset2Edit");
    m_spin = secondsBox(this);
    form->addRow(tr("Video channel:"), m_combo);
    form->addRow(tr("First preset:"), m_preset1);
    form->addRow(tr("Second preset:"), m_preset2);
    form->addRow(tr("Recall second preset after:"), m_spin);
    static_cast<QVBoxLayout *>(layout())->addLayout(form);
    buttonRow();
    connect(
        m_ok, &QPushButton::pressed, this, &QSchedulerPtzPresetsActionConfigView::configureAction);
}

void QSchedulerPtzPresetsActionConfigView::loadItem()
{
    QIfHolder<QSchedulerGetPtzPresets> command = actionCommand<QSchedulerGetPtzPresets>();
    if (!command)
        return;
    if (!runGet(command.get()))
        return;
    const QSchedulerGetPtzPresetsRes &response = command->responseRecord();
    showItemDocument(m_combo, response.channels, response.videoId);
    m_preset1->setText(QString::number(response.preset1));
    m_preset2->setText(QString::number(response.preset2));
    m_spin->setValue(response.waitTime);
}

void QSchedulerPtzPresetsActionConfigView::configureAction()
{
    QIfHolder<QSchedulerSetPtzPresets> command = actionCommand<QSchedulerSetPtzPresets>();
    if (!command)
        return;
    QSchedulerSetPtzPresetsReq &request = command->requestRecord();
    request.videoId = m_combo->selectedObject();
    // Each preset is parsed by itself, so "7" and "x" are sent as 7 and 0.
    request.preset1 = presetNumber(m_preset1);
    request.preset2 = presetNumber(m_preset2);
    request.waitTime = m_spin->value();
    runSet(command.get());
}

// Start program.

QSchedulerStartProgramActionConfigView::QSchedulerStartProgramActionConfigView(
    const QConsoleServices &services, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerFormBase(
        services, name, localSettings, globalSettings, context, parent, tr("Execute program"))
{
    auto *form = new QFormLayout;
    // Puts an edit and its button side by side on one form row. Both already have the dialog as
    // parent; the nested layout arranges them but does not own them.
    const auto row = [this, form](const QString &label, QLineEdit *edit, QToolButton *button) {
        auto *line = new QHBoxLayout;
        line->addWidget(edit);
        line->addWidget(button);
        form->addRow(label, line);
    };
    const auto param = [this](const char *name) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setText(QStringLiteral("%"));
        return button;
    };
    m_program = lineEdit(this, "programEdit");
    m_args = lineEdit(this, "argsEdit");
    m_programParam = param("programParamButton");
    m_argParam = param("argParamButton");
    row(tr("Program:"), m_program, m_programParam);
    row(tr("Arguments:"), m_args, m_argParam);
    // The scheduler runs the program name as stored, without variables.
    m_programParam->hide();
    static_cast<QVBoxLayout *>(layout())->addLayout(form);
    buttonRow();
    connect(m_programParam, &QToolButton::clicked, this,
        &QSchedulerStartProgramActionConfigView::insertProgramParam);
    connect(m_argParam, &QToolButton::clicked, this,
        &QSchedulerStartProgramActionConfigView::insertArgParam);
    connect(m_ok, &QPushButton::pressed, this,
        &QSchedulerStartProgramActionConfigView::configureAction);
}

// Goes through the text once and only counts quotes as they come; the next other character settles
// what the run of quotes meant. For example, a "b c" d gives the three arguments a, b c and d. A
// tab is an ordinary character, and a group that is never closed reaches to the end of the text.
QStringList QSchedulerStartProgramActionConfigView::splitArguments(const QString &text)
{
    // Blanks separate, double quotes group, three quotes in a row are one
    // literal quote; empty parts are skipped.
    QStringList arguments;
    QString current;
    // While quoted is true, blanks belong to the argument. quotes is the length of the pending run
    // and is never above 2 once a character has been handled.
    bool quoted = false;
    int quotes = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            ++quotes;
            // The third quote is taken literally and restarts the count. In a run of four, the
            // first three give one quote character and the fourth opens or closes a group.
            if (quotes == 3) {
                quotes = 0;
                current += c;
            }
            continue;
        }
        if (quotes) {
            // A single pending quote switches grouping on or off. Two would switch it twice, so
            // they change nothing: ab""cd stays abcd, and a pair standing alone yields no
            // argument.
            if (quotes == 1)
                quoted = !quoted;
            quotes = 0;
        }
        if (!quoted && c == QLatin1Char(' ')) {
            if (!current.isEmpty())
                arguments.append(current);
            // Runs for empty parts too, so several blanks in a row separate like one.
            current.clear();
        } else {
            current += c;
        }
    }
    // The last argument has no blank after it to store it. Quotes still pending here can be
    // ignored, since they would affect later characters alone.
    if (!current.isEmpty())
        arguments.append(current);
    return arguments;
}

// Writes the list in the notation splitArguments reads. The argument say "hi" becomes "say
// """hi"""" and splits back into the same text. An empty argument adds nothing but a blank, which
// the split skips.
QString QSchedulerStartProgramActionConfigView::joinArguments(const QStringList &arguments)
{
    QStringList shown;
    for (QString argument : arguments) {
        if (argument.contains(QLatin1Char(' ')) || argument.contains(QLatin1Char('"'))) {
            // Inner quotes are tripled before the outer pair is added. The other way round the
            // outer pair would be tripled as well and read back as literal quotes.
            argument.replace(QLatin1String("\""), QLatin1String("\"\"\""));
            argument = QLatin1Char('"') + argument + QLatin1Char('"');
        }
        shown.append(argument);
    }
    return shown.join(QLatin1Char(' '));
}

void QSchedulerStartProgramActionConfigView::loadItem()
{
    QIfHolder<QSchedulerGetStartProgram> command = actionCommand<QSchedulerGetStartProgram>();
    if (!command)
        return;
    if (!runGet(command.get()))
        return;
    m_program->setText(command->responseRecord().programName);
    m_args->setText(joinArguments(command->responseRecord().programArgs));
}

void QSchedulerStartProgramActionConfigView::configureAction()
{
    QIfHolder<QSchedulerSetStartProgram> command = actionCommand<QSchedulerSetStartProgram>();
    if (!command)
        return;
    QSchedulerSetStartProgramReq &request = command->requestRecord();
    request.programName = m_program->text();
    // The list is made anew from the line as it now stands, so adding or removing quotes can
    // change the number of arguments sent.
    request.programArgs = splitArguments(m_args->text());
    runSet(command.get());
}

// Lets the user pick an event parameter and inserts it at the cursor of edit, in place of any
// selected text. A cancelled dialog or an empty choice leaves the text unchanged.
void QSchedulerStartProgramActionConfigView::insertParam(QLineEdit *edit)
{
    QSchedulerEventParamDialog dialog(services(), schedulerObject(), taskId(), this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    if (!dialog.selectedParameter().isEmpty())
        edit->insert(dialog.selectedParameter());
}

void QSchedulerStartProgramActionConfigView::insertProgramParam()
{
    insertParam(m_program);
}

void QSchedulerStartProgramActionConfigView::insertArgParam()
{
    insertParam(m_args);
}
