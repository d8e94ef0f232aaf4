#pragma once

// Answers a modal dialog that a point-of-sale view runs with its own event
// loop: the answer runs on the dialog of type T once it is the active modal
// widget.

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <functional>

template <class T> void answerModalDialog(std::function<void(T *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}
