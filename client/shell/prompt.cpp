/*
 * Turns each request for a message, text, path or number into a QPromptRequest and passes it to
 * ask, which refuses it, hands it to the installed responder or shows the Qt dialog. exec runs a
 * caller's own dialog and checks for retirement both before and after it. Responder, loop count
 * and teardown flag are process-wide statics, while the retired mark and the opened-from link are
 * dynamic properties that live and die with their widgets.
 */
#include "client/shell/prompt.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace {

QPrompt::Responder &responder()
{
    static QPrompt::Responder installed;
    return installed;
}

int &loopCount()
{
    static int count = 0;
    return count;
}

bool &endingLoops()
{
    static bool ending = false;
    return ending;
}

const char kRetiredProperty[] = "tolmarcRetired";
const char kOpenedFromProperty[] = "tolmarcOpenedFrom";

// A refused request prefers Cancel, then No: Yes and No together answer No, and a box with Ok
// alone answers NoButton. accepted stays false, which the callers turn into an empty string or, in
// getInt, the starting value.
QPromptAnswer ask(const QPromptRequest &request)
{
    QPromptAnswer answer;
    if (QPrompt::isRetired(request.parent)) {
        // The page went while its code waited below: nobody is left to ask.
        answer.button = request.buttons & QMessageBox::Cancel ? QMessageBox::Cancel
            : request.buttons & QMessageBox::No               ? QMessageBox::No
                                                              : QMessageBox::NoButton;
        answer.number = request.number;
        return answer;
    }
    // Counted before the responder is tried, so runningLoops is at least 1 inside a responder just
    // as under a real dialog.
    const QPrompt::LoopScope loop;
    if (responder())
        return responder()(request);
    // The window is the parent rather than the asking page: the box below lives on the stack, and
    // a page deleted while exec runs would delete its children, the box included.
    QWidget *parent = QPrompt::stackParent(request.parent);
    switch (request.kind) {
    case QPromptRequest::Message:
        break;
    case QPromptRequest::Text:
        answer.text = QInputDialog::getText(
            parent, request.title, request.text, request.echo, request.value, &answer.accepted);
        return answer;
    case QPromptRequest::OpenFile:
        answer.text
            = QFileDialog::getOpenFileName(parent, request.title, request.folder, request.filter);
        answer.accepted = !answer.text.isEmpty();
        return answer;
    case QPromptRequest::SaveFile:
        answer.text
            = QFileDialog::getSaveFileName(parent, request.title, request.folder, request.filter);
        answer.accepted = !answer.text.isEmpty();
        return answer;
    case QPromptRequest::Directory:
        answer.text = QFileDialog::getExistingDirectory(
            parent, request.title, request.folder, QFileDialog::ShowDirsOnly);
        answer.accepted = !answer.text.isEmpty();
        return answer;
    case QPromptRequest::Integer:
        answer.number = QInputDialog::getInt(parent, request.title, request.text, request.number,
            request.minimum, request.maximum, request.step, &answer.accepted);
        return answer;
    }
    QMessageBox box(request.icon, request.title, request.text, request.buttons, parent);
    // With the window as parent, the box's parent chain no longer passes through the page; this
    // link lets isRetired still reach it.
    QPrompt::setOpenedFrom(&box, request.parent);
    box.setDefaultButton(request.defaultButton);
    box.setTextFormat(request.format);
    box.exec();
    // Without a recorded click, standardButton yields NoButton.
    answer.button = box.standardButton(box.clickedButton());
    return answer;
}

} // namespace

int QPrompt::runningLoops()
{
    return loopCount();
}

// Each call needs its leaveLoop; LoopScope pairs them on every way out of a scope.
void QPrompt::enterLoop()
{
    ++loopCount();
}

void QPrompt::leaveLoop()
{
    --loopCount();
}

QWidget *QPrompt::stackParent(QWidget *parent)
{
    return parent ? parent->window() : nullptr;
}

// Marking the page is enough: isRetired walks up to it from whatever lies in it or was opened from
// it.
void QPrompt::markRetired(QWidget *widget)
{
    if (widget)
        widget->setProperty(kRetiredProperty, true);
}

// Has to be switched off again after the teardown, or every later prompt is answered as cancelled.
void QPrompt::setEndingLoops(bool ending)
{
    endingLoops() = ending;
}

bool QPrompt::isEndingLoops()
{
    return endingLoops();
}

// The opened-from link wins over the parent: for a box opened from a page, the parent chain alone
// would lead straight to the window and miss the mark on the page. Links that form a circle end
// after 256 steps with false, and a null widget gives false unless loops are being ended.
bool QPrompt::isRetired(const QWidget *widget)
{
    if (endingLoops())
        return true;
    // The chain through parents and the widgets pop-ups were opened from;
    // bounded, since an opened-from link may point anywhere.
    for (int steps = 0; widget && steps < 256; ++steps) {
        if (widget->property(kRetiredProperty).toBool())
            return true;
        const QWidget *from = openedFrom(widget);
        widget = from ? from : widget->parentWidget();
    }
    return false;
}

// The QPointer turns null when the opener is deleted; openedFrom then returns null and isRetired
// goes on with the parent. A null from leaves an earlier link as it was.
void QPrompt::setOpenedFrom(QWidget *popup, QWidget *from)
{
    if (popup && from && from != popup)
        popup->setProperty(kOpenedFromProperty, QVariant::fromValue(QPointer<QObject>(from)));
}

QWidget *QPrompt::openedFrom(const QWidget *popup)
{
    if (!popup)
        return nullptr;
    const QVariant value = popup->property(kOpenedFromProperty);
    return value.isValid() ? qobject_cast<QWidget *>(value.value<QPointer<QObject>>().data())
                           : nullptr;
}

QPrompt::Responder QPrompt::setResponder(Responder next)
{
    return std::exchange(responder(), std::move(next));
}

QMessageBox::StandardButton QPrompt::message(QMessageBox::Icon icon, QWidget *parent,
    const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton, Qt::TextFormat format)
{
    QPromptRequest request;
    request.format = format;
    request.kind = QPromptRequest::Message;
    request.icon = icon;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return ask(request).button;
}

// Like the three below, passes no format, so the text is read as Qt::AutoText; text to be shown as
// it stands needs message with Qt::PlainText.
QMessageBox::StandardButton QPrompt::critical(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return message(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QPrompt::information(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return message(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QPrompt::warning(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return message(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QPrompt::question(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return message(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

int QPrompt::exec(QDialog *dialog, QWidget *from)
{
    if (isRetired(from))
        return QDialog::Rejected;
    setOpenedFrom(dialog, from);
    // Held by the window rather than by the page it was opened from, so that
    // a page that goes meanwhile (a lost server retires it) cannot delete it
    // under its own loop; a dialog deleted all the same answers Rejected.
    QWidget *parent = dialog->parentWidget();
    QWidget *top = stackParent(parent);
    // The flags are passed along because setParent without them clears the window type, which
    // would embed the dialog in the window as a plain child.
    if (parent && top && top != parent)
        dialog->setParent(top, dialog->windowFlags());
    const QPrompt::LoopScope loop;
    const QPointer<QDialog> guard(dialog);
    const int result = dialog->exec();
    // from is read again here and must still exist; LoopScope is destroyed only after this
    // expression, so the loop still counts while it is evaluated.
    return guard && !isRetired(from) ? result : int(QDialog::Rejected);
}

// An accepted empty text and a cancel both return an empty string; only *ok tells them apart.
QString QPrompt::getText(QWidget *parent, const QString &title, const QString &label,
    QLineEdit::EchoMode echo, const QString &text, bool *ok)
{
    QPromptRequest request;
    request.kind = QPromptRequest::Text;
    request.parent = parent;
    request.title = title;
    request.text = label;
    request.echo = echo;
    request.value = text;
    const QPromptAnswer answer = ask(request);
    if (ok)
        *ok = answer.accepted;
    return answer.accepted ? answer.text : QString();
}

namespace {

// A responder has to set accepted together with the path, or the path is dropped.
QString askPath(QPromptRequest::Kind kind, QWidget *parent, const QString &caption,
    const QString &folder, const QString &filter)
{
    QPromptRequest request;
    request.kind = kind;
    request.parent = parent;
    request.title = caption;
    request.folder = folder;
    request.filter = filter;
    const QPromptAnswer answer = ask(request);
    return answer.accepted ? answer.text : QString();
}

} // namespace

QString QPrompt::getOpenFileName(
    QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return askPath(QPromptRequest::OpenFile, parent, caption, folder, filter);
}

QString QPrompt::getSaveFileName(
    QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return askPath(QPromptRequest::SaveFile, parent, caption, folder, filter);
}

QString QPrompt::getExistingDirectory(
    QWidget *parent, const QString &caption, const QString &folder)
{
    return askPath(QPromptRequest::Directory, parent, caption, folder, QString());
}

int QPrompt::getInt(QWidget *parent, const QString &title, const QString &label, int value,
    int minimum, int maximum, int step, bool *ok)
{
    QPromptRequest request;
    request.kind = QPromptRequest::Integer;
    request.parent = parent;
    request.title = title;
    request.text = label;
    request.number = value;
    request.minimum = minimum;
    // std::clamp needs a lower bound no greater than the upper one: a minimum of 10 with a maximum
    // of 5 becomes the range 10 to 10.
    request.maximum = std::max(minimum, maximum);
    request.step = step;
    const QPromptAnswer answer = ask(request);
    if (ok)
        *ok = answer.accepted;
    // Only an accepted answer is clamped: with a range of 0 to 10 and a value of 50, accepting 50
    // gives 10 and cancelling gives 50.
    return answer.accepted ? std::clamp(answer.number, request.minimum, request.maximum) : value;
}
