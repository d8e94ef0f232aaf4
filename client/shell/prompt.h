#pragma once

// The prompt service of the shell: every message box and input dialog of the
// console goes through it. By default it shows the Qt dialog modally and
// returns the user's answer; a test installs a responder that sees each
// request (kind, icon, title, text, buttons) and answers it instead.
//
// GUI thread only.

#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

struct QPromptRequest
{
    enum Kind { Message, Text, OpenFile, SaveFile, Directory, Integer };

    Kind kind = Message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Message: how the box reads its text; Qt::PlainText for a text that
    // comes from outside, so that markup in it is shown as it stands.
    Qt::TextFormat format = Qt::AutoText;
    // Text: the echo mode and the text the field starts with.
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString value;
    // OpenFile, SaveFile, Directory: the folder (or file) the dialog starts
    // in, and for files the name filter ("Videos (*.avi)").
    QString folder;
    QString filter;
    // Integer: the value the box starts with, its range and step.
    int number = 0;
    int minimum = -2147483647;
    int maximum = 2147483647;
    int step = 1;
};

struct QPromptAnswer
{
    // Message: the button pressed.
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    // Text, files, folders and numbers: whether the user accepted; the text
    // entered or the path chosen; the number entered.
    bool accepted = false;
    QString text;
    int number = 0;
};

class QPrompt
{
public:
    using Responder = std::function<QPromptAnswer(const QPromptRequest &)>;

    // Replaces the dialogs with the responder (an empty one restores them);
    // returns the responder installed before.
    static Responder setResponder(Responder responder);

    static QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget *parent,
        const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
        Qt::TextFormat format = Qt::AutoText);
    static QMessageBox::StandardButton critical(QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton information(QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title,
        const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // How many modal loops of prompts and of the console's pop-ups run at
    // present; the pop-up runner counts its own with enterLoop and leaveLoop.
    // A widget that ran one is not deleted before it has ended. A request over
    // a retired widget is answered at once as cancelled.
    static int runningLoops();
    static void enterLoop();
    static void leaveLoop();
    // Counts one loop for as long as it lives.
    class LoopScope
    {
    public:
        LoopScope() { enterLoop(); }
        ~LoopScope() { leaveLoop(); }
        LoopScope(const LoopScope &) = delete;
        LoopScope &operator=(const LoopScope &) = delete;
    };
    // The widget that a modal box or menu on the stack takes as its parent in
    // place of `parent`: its top-level window, which outlives the pages and
    // panels that open them.
    static QWidget *stackParent(QWidget *parent);
    // A page that the window replaced while a loop above it still ran is
    // retired (hidden, deleted once no loop runs): it, and whatever lies in
    // it or was opened from it, opens no box or menu any more. A menu or box
    // that moved to its stack parent remembers the widget it was opened from.
    static void markRetired(QWidget *widget);
    // True as well for every widget (and none) while the loops are being
    // ended for a teardown (setEndingLoops): nothing opens until they have.
    static bool isRetired(const QWidget *widget);
    // While on, every loop that starts is answered at once as cancelled and
    // every running one returns nothing chosen (isRetired is true for all):
    // the connection's teardown waits for the loops to end and must not see
    // new ones begin meanwhile.
    static void setEndingLoops(bool ending);
    static bool isEndingLoops();
    static void setOpenedFrom(QWidget *popup, QWidget *from);
    // The widget the pop-up was opened from, or null when none is known.
    static QWidget *openedFrom(const QWidget *popup);

    // A dialog of the caller's own, opened from `from`, in a counted loop:
    // its result, or Rejected without a loop over a retired widget and when
    // `from` was retired while it ran. The responder does not answer it.
    static int exec(QDialog *dialog, QWidget *from);

    // A one-line text; *ok (when given) tells whether the user accepted.
    static QString getText(QWidget *parent, const QString &title, const QString &label,
        QLineEdit::EchoMode echo = QLineEdit::Normal, const QString &text = QString(),
        bool *ok = nullptr);

    // A file to read or to write, and a folder, in Qt's own dialogs: the path
    // chosen, or an empty string when the user cancelled.
    static QString getOpenFileName(QWidget *parent, const QString &caption,
        const QString &folder = QString(), const QString &filter = QString());
    static QString getSaveFileName(QWidget *parent, const QString &caption,
        const QString &folder = QString(), const QString &filter = QString());
    static QString getExistingDirectory(
        QWidget *parent, const QString &caption, const QString &folder = QString());

    // A whole number within [minimum, maximum]; `value` when the user
    // cancelled. An answer outside the range is brought into it, as the
    // spin box of the dialog would.
    static int getInt(QWidget *parent, const QString &title, const QString &label, int value = 0,
        int minimum = -2147483647, int maximum = 2147483647, int step = 1, bool *ok = nullptr);
};
