#pragma once

// The dealer branding data: the package "system.dll" beside the executable
// (a Qt resource file, mounted at "/dealer") and its document "dealer.xml",
// else the built-in folder ":/icons/dealer/". Texts are looked up by tag in
// the mode's section ("client" or "server"), then in the common part; a tag
// the document lacks answers its own name. Pictures come from the package,
// then from the built-in folder, and are cached by name.
//
// GUI thread only.

#include "client/shell/dealerdatainterface.h"

#include <QDomDocument>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>

class QDealerData : public QObject, public DealerDataInterface
{
    Q_OBJECT
    Q_INTERFACES(DealerDataInterface)
    Q_CLASSINFO("ClassID", "{440CCB87-CDF5-4a96-BE34-8284AE92FE11}")
    Q_CLASSINFO("InterfaceID", "{D67630A7-CBE0-4f09-A40F-A56C7F52233A}")
    Q_CLASSINFO("EventsID", "{D54EBC47-4787-4901-9E9B-8AA8E0C76F26}")
    Q_CLASSINFO("ToSuperClass", "QDealerData")

public:
    // applicationFolder: where "system.dll" lies (the executable's folder).
    explicit QDealerData(const QString &applicationFolder, QObject *parent = nullptr);
    ~QDealerData() override;

    void setServerMode(bool server);
    bool isPackageRegistered() const { return m_packageRegistered; }

    QPixmap cameraBitmap(bool dark) override;
    QImage brandingImage() override { return m_brandingImage; }
    QImage smallBrandingImage() override { return m_smallBrandingImage; }
    QPixmap dealerBitmap() override;
    QPixmap logo() override;
    QPixmap splashScreen() override;
    QPixmap pixmap(const QString &fileName) override;
    Q_INVOKABLE QString name() override;
    Q_INVOKABLE QString longName() override;
    Q_INVOKABLE QString shortName() override;
    Q_INVOKABLE QString string(const QString &tagName) override;
    Q_INVOKABLE QString replaceTaggedStrings(const QString &oldText) override;

private:
    QString modeSuffix() const;

    bool m_serverMode = false;
    QDomDocument m_document;
    QImage m_brandingImage;
    QImage m_smallBrandingImage;
    QHash<QString, QPixmap> m_pixmaps;
    bool m_packageRegistered = false;
    QString m_packagePath;
};
