#pragma once

// A ready-made language chooser: lists the language manager's languages,
// selects the current one and switches the console's language when the user
// picks another.
//
// GUI thread only.

#include <QComboBox>

class QLanguageManager;

class QLanguageComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit QLanguageComboBox(QWidget *parent = nullptr);

    // Fills the box and selects the current language; the manager is taken
    // only afterwards, so filling switches nothing.
    void setLanguageManager(QLanguageManager *manager);

signals:
    void languageChosen(const QString &language);

private slots:
    void emitLanguageChosen(const QString &text);

private:
    QLanguageManager *m_manager = nullptr;
};
