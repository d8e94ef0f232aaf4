#pragma once

// The first-run wizard: the console's language, then the server's local
// password protection, database, recorder-event server, recorder list and
// user accounts, each page hosting the ordinary configuration view of its
// server object. Leaving the database page checks that the server's database
// is open and asks before going on when it is not.
//
// Run modally with exec(); accepted means finished. GUI thread only.

#include "client/shell/consoleservices.h"

#include <QWizard>

class QConfigWizardPage;
class QLabel;
class QLanguageComboBox;

class QConfigWizard : public QWizard
{
    Q_OBJECT

public:
    QConfigWizard(QWidget *parent, const QConsoleServices &services);
    ~QConfigWizard() override;

    bool validateCurrentPage() override;

    // The pages after the language page, in order.
    const QList<QConfigWizardPage *> &viewPages() const { return m_pages; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupUi();
    void retranslateUi();
    void setButtonTexts();
    bool checkDatabase();

    const QConsoleServices m_services;
    QWizardPage *m_languagePage = nullptr;
    QLabel *m_languageLabel = nullptr;
    QLanguageComboBox *m_languages = nullptr;
    QList<QConfigWizardPage *> m_pages;
};
