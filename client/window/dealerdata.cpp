/*
 * Supplies branding pictures and texts, preferring a resource package in the application folder to
 * the built-in set. The constructor registers the package and loads dealer.xml; after that
 * pixmap() looks up and caches pictures by file name, and string() looks up texts in the document.
 * The server mode selects both the picture names and the section of the document searched first,
 * so setServerMode() belongs before the mode-dependent getters.
 */
#include "client/window/dealerdata.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QResource>

// Q_INIT_RESOURCE must not stand in a namespace; the built-in branding lies
// in the shell's resources.
static void registerBuiltInBranding()
{
    Q_INIT_RESOURCE(kiv);
}

namespace {

// The package is mounted at this root and read back through the folder below, so the two must
// change together.
const char kPackageRoot[] = "/dealer";
const char kPackageFolder[] = ":/dealer/";
const char kBuiltInFolder[] = ":/icons/dealer/";

} // namespace

QDealerData::QDealerData(const QString &applicationFolder, QObject *parent)
    : QObject(parent)
{
    registerBuiltInBranding();
    const QString package = QDir(applicationFolder).filePath(QStringLiteral("system.dll"));
    // registerResource() returns false for a file that is not a Qt resource, and the built-in
    // branding is then used.
    if (QFile::exists(package)
        && QResource::registerResource(package, QLatin1String(kPackageRoot))) {
        m_packageRegistered = true;
        m_packagePath = package;
    }
    QFile document(QLatin1String(kPackageFolder) + QStringLiteral("dealer.xml"));
    // A package without dealer.xml falls back for the texts only; its pictures still come first in
    // pixmap().
    if (!m_packageRegistered || !document.open(QIODevice::ReadOnly)) {
        document.setFileName(QLatin1String(kBuiltInFolder) + QStringLiteral("dealer.xml"));
        document.open(QIODevice::ReadOnly);
    }
    // If neither document opens, m_document stays empty and string() answers with the tag names.
    if (document.isOpen())
        m_document.setContent(&document);
}

QDealerData::~QDealerData()
{
    m_pixmaps.clear();
    // Qt needs the same path and root as at registration, hence the stored path.
    if (m_packageRegistered)
        QResource::unregisterResource(m_packagePath, QLatin1String(kPackageRoot));
}

// Keeps the light camera picture in full and at a third of its size: 100 x 50 becomes 33 x 17. The
// cache survives a change of mode, because the mode is part of the file names.
void QDealerData::setServerMode(bool server)
{
    m_serverMode = server;
    m_brandingImage = cameraBitmap(false).toImage();
    m_smallBrandingImage = m_brandingImage.isNull()
        ? QImage()
        : m_brandingImage.scaled(qRound(m_brandingImage.width() / 3.0),
            qRound(m_brandingImage.height() / 3.0), Qt::IgnoreAspectRatio,
            Qt::SmoothTransformation);
}

QString QDealerData::modeSuffix() const
{
    return m_serverMode ? QStringLiteral("_server") : QStringLiteral("_client");
}

QPixmap QDealerData::cameraBitmap(bool dark)
{
    // In client mode the light variant is camera_bitmap_client_light.png.
    return pixmap(QStringLiteral("camera_bitmap") + modeSuffix()
        + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")) + QStringLiteral(".png"));
}

QPixmap QDealerData::dealerBitmap()
{
    return pixmap(QStringLiteral("dealer_bitmap.png"));
}

QPixmap QDealerData::logo()
{
    return pixmap(QStringLiteral("logo.png"));
}

QPixmap QDealerData::splashScreen()
{
    return pixmap(QStringLiteral("splash_screen") + modeSuffix() + QStringLiteral(".png"));
}

QPixmap QDealerData::pixmap(const QString &fileName)
{
    const auto cached = m_pixmaps.constFind(fileName);
    if (cached != m_pixmaps.constEnd())
        return cached.value();
    QPixmap picture;
    if (m_packageRegistered && picture.load(QLatin1String(kPackageFolder) + fileName)) {
        m_pixmaps.insert(fileName, picture);
        return picture;
    }
    picture = QPixmap();
    picture.load(QLatin1String(kBuiltInFolder) + fileName);
    // A failed load is cached too, as a null pixmap, so a missing picture is searched for only
    // once.
    m_pixmaps.insert(fileName, picture);
    return picture;
}

QString QDealerData::name()
{
    return string(QStringLiteral("name"));
}

QString QDealerData::longName()
{
    return string(QStringLiteral("longName"));
}

QString QDealerData::shortName()
{
    return string(QStringLiteral("shortName"));
}

// Searches the section of the current mode, then the top level of the document, and finally
// returns the tag name itself, so a missing text shows up as its key.
QString QDealerData::string(const QString &tagName)
{
    const QDomElement root = m_document.documentElement();
    QDomElement element
        = root.firstChildElement(m_serverMode ? QStringLiteral("server") : QStringLiteral("client"))
              .firstChildElement(tagName);
    if (element.isNull())
        element = root.firstChildElement(tagName);
    return element.isNull() ? tagName : element.text();
}

QString QDealerData::replaceTaggedStrings(const QString &oldText)
{
    static const QRegularExpression tag(QStringLiteral("\\{(\\w+)\\}"));
    QString result = oldText;
    // Matches are taken from oldText while the replacing happens in result, so a tag that occurs
    // only in an inserted text is left as it is. An unknown tag loses just its braces: {foo}
    // becomes foo.
    QRegularExpressionMatchIterator matches = tag.globalMatch(oldText);
    while (matches.hasNext()) {
        const QString word = matches.next().captured(1);
        result.replace(QLatin1Char('{') + word + QLatin1Char('}'), string(word));
    }
    return result;
}
