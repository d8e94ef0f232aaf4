#pragma once

// The dealer branding data as services and views see it: product and dealer
// texts by tag, texts with tags in braces expanded, and the branding pictures
// of the mode (client or server).

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>

class DealerDataInterface
{
public:
    /** Slot 0. */
    virtual ~DealerDataInterface() = default;
    /** Slot 1. */
    virtual QPixmap cameraBitmap(bool dark) = 0;
    /** Slot 2. */
    virtual QImage brandingImage() = 0;
    /** Slot 3. */
    virtual QImage smallBrandingImage() = 0;
    /** Slot 4. */
    virtual QPixmap dealerBitmap() = 0;
    /** Slot 5. */
    virtual QPixmap logo() = 0;
    /** Slot 6. */
    virtual QPixmap splashScreen() = 0;
    /** Slot 7. */
    virtual QPixmap pixmap(const QString &fileName) = 0;
    /** Slot 8. */
    virtual QString name() = 0;
    /** Slot 9. */
    virtual QString longName() = 0;
    /** Slot 10. */
    virtual QString shortName() = 0;
    /** Slot 11: the tag's text; the tag itself when the document lacks it. */
    virtual QString string(const QString &tagName) = 0;
    /** Slot 12: every "{word}" replaced by string(word). */
    virtual QString replaceTaggedStrings(const QString &oldText) = 0;
};

Q_DECLARE_INTERFACE(DealerDataInterface, "com.varnholt.Kiv.DealerDataInterface/1.0")
