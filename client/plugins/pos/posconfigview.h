#pragma once

// The local page "POS configuration" of the POS text over live video: on
// which grids the text shows, its colour, the transparency of its
// background, and where and how large the box is on a tile (percent). Apply
// (the host's apply bar) puts the values into the shared configuration,
// which every text layer reads at once, and stores them.
//
// GUI thread only.

#include "client/shell/factoryinterfaces.h"

#include <QWidget>

class QComboBox;
class QSpinBox;
class VideoLayerPosConfig;

class QPosConfigView : public QWidget
{
    Q_OBJECT

public:
    QPosConfigView(KivInterface *shell, VideoLayerPosConfig *config,
        const QHash<QString, QVariant> &context, QWidget *parent);

    // The stored values into the fields.
    void loadValues();

public slots:
    void applyChanges();
    void onLeftValueChanged(int value);
    void onTopValueChanged(int value);

private:
    void setupUi();

    KivInterface *const m_shell;
    VideoLayerPosConfig *const m_config;
    QComboBox *m_layoutBox = nullptr;
    QComboBox *m_colorBox = nullptr;
    QSpinBox *m_transparencyBox = nullptr;
    QSpinBox *m_xBox = nullptr;
    QSpinBox *m_yBox = nullptr;
    QSpinBox *m_widthBox = nullptr;
    QSpinBox *m_heightBox = nullptr;
};

class QPosConfigViewFactory : public ViewFactoryInterface
{
public:
    QPosConfigViewFactory(KivInterface *shell, VideoLayerPosConfig *config)
        : m_shell(shell)
        , m_config(config)
    { }
    bool hasFlags(int flags) override { return qHasAllFlags(0, flags); }
    QWidget *create(QWidget *parent, const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context) override;

private:
    KivInterface *const m_shell;
    VideoLayerPosConfig *const m_config;
};
