/*
 * Keeps one protocol document in a widget, next to the controls that edit its fields. Other code
 * reads the view's state through const accessors and acts on it through the public slots, while
 * the loading, saving prompt and form building stay private. The constructor takes the services
 * and the recorder's proxy, and both are kept as members for the commands that run() is given.
 * Event names and column names are held beside the document, as separate members.
 */
#pragma once

// The window in which the POS protocols of one recorder are listed, loaded,
// edited field by field, saved, added, removed, exported and tested, and in
// which the recorder's event type names and custom column names are edited.
// Edits go straight into the protocol document; "modified" tells whether it
// holds changes that the recorder has not stored.

#include "client/plugins/pos/posprotocoldocument.h"
#include "client/shell/consoleservices.h"
#include "core/ifobjectproxy.h"
#include "framework/iotype.h"
#include "messages/pos_messages/posprotocolrecords.h"

#include <QStringList>
#include <QWidget>

#include <array>

class KivInterface;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPosSerialBufferView;
class QPushButton;

class QPosProtocolView : public QWidget
{
    Q_OBJECT

public:
    QPosProtocolView(
        const QConsoleServices &services, IfObjectProxy *proxy, QWidget *parent = nullptr);
    ~QPosProtocolView() override;

    // Returns a reference into the view, so it is valid only while the view lives and it shows
    // later edits. Copy the document to keep a fixed state.
    const QPosProtocolDocument &document() const { return m_document; }
    QString currentName() const { return m_currentName; }
    bool isReadOnly() const { return m_readOnly; }
    bool isModified() const { return m_modified; }

public slots:
    void protocolChanged(const QString &name);
    void typeSelected();
    void addProtocol();
    void delProtocol();
    void editColumns();
    void editEventTypes();
    void testProtocol();
    void exportToXml();
    void lineBreakChanged();
    void codePageChanged();
    // These slots carry no argument, so which field changed follows from which slot is called.
    // fieldChanged() takes the same information as a Field value.
    void eventPatternChanged();
    void transactionPatternChanged();
    void namePatternChanged();
    void codePatternChanged();
    void quantityPatternChanged();
    void unitPricePatternChanged();
    void totalPricePatternChanged();
    void discountPatternChanged();
    void toPayPatternChanged();
    void paymentPatternChanged();
    void paymentTypePatternChanged();
    void changePatternChanged();
    void taxPatternChanged();
    void cardPatternChanged();
    void cashierPatternChanged();
    void value1PatternChanged();
    void value2PatternChanged();
    void value3PatternChanged();
    void value4PatternChanged();
    void data1PatternChanged();
    void data2PatternChanged();
    void data3PatternChanged();
    void data4PatternChanged();
    void osdTextChanged();
    void decimalSeparatorChanged();
    bool saveProtocol();
    // The state has the form QCheckBox::stateChanged sends, a Qt::CheckState as int: 0 unchecked,
    // 1 partially checked, 2 checked.
    void dontRecordInDatabaseCheckBoxChanged(int state);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The value of TextOsd sizes the three widget arrays below, so their valid indices run from 0
    // to TextOsd - 1 and TextOsd itself is out of range.
    static constexpr int kPatternFields = QPosProtocolDocument::TextOsd;

    void buildForm();
    // Declared here without a body, so it can be instantiated only where its definition is
    // visible.
    template <class Cmd> bool run(Cmd *command, const QString &failure);
    void loadProtocolList();
    void loadEventTypes();
    void loadColumnNames();
    void updateCustomRows();
    void offerToSave();
    void showGeneral();
    void fieldChanged(QPosProtocolDocument::Field field);
    int selectedType() const;

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    QString m_currentName;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_tracking = false;
    QPosProtocolDocument m_document;
    QStringList m_eventNames;
    QPosColumnNames m_columns;

    QComboBox *m_protocolCombo = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLineEdit *m_lineBreakEdit = nullptr;
    QComboBox *m_codePageCombo = nullptr;
    QComboBox *m_decimalCombo = nullptr;
    QCheckBox *m_dontRecordBox = nullptr;
    QComboBox *m_typesCombo = nullptr;
    QLineEdit *m_osdEdit = nullptr;
    std::array<QLabel *, kPatternFields> m_labels {};
    std::array<QPlainTextEdit *, kPatternFields> m_edits {};
    std::array<QComboBox *, kPatternFields> m_formats {};
    QPosSerialBufferView *m_testView = nullptr;
};
