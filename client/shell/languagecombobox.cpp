/*
 * Turns a change of selection into a language switch through the manager, then announces the
 * chosen text.
 */
#include "client/shell/languagecombobox.h"

#include "client/shell/languagemanager.h"

QLanguageComboBox::QLanguageComboBox(QWidget *parent)
    : QComboBox(parent)
{
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this](int index) { emitLanguageChosen(itemText(index)); });
}

void QLanguageComboBox::setLanguageManager(QLanguageManager *manager)
{
    if (manager) {
        addItems(manager->languageNames());
        // Until a language is set in the manager, its current language is empty and nothing
        // matches; the first item, selected by addItems, then stays.
        const int index
            = findText(manager->currentLanguage(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            setCurrentIndex(index);
    }
    m_manager = manager;
}

void QLanguageComboBox::emitLanguageChosen(const QString &text)
{
    if (!m_manager)
        return;
    if (!m_manager->setLanguage(text))
        qWarning("Warning: Cant load language file !");
    emit languageChosen(text);
}
