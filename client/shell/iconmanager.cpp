/*
 * Turns icon names into pixmaps and lets the user pick another picture for an object. icon() swaps
 * the requested name for the user's choice in m_map, asks findPixmap for the variant picture and,
 * failing that, derives one from the plain picture. findPixmap records hits in m_cache and
 * failures in m_missing, so repeated requests do not go back to the files. Choices are loaded and
 * saved between init() and shutdown(); outside that span they live in memory. The dialog works
 * through IconManagerInterface and hands back a name without storing it.
 */
#include "client/shell/iconmanager.h"

#include "client/shell/settingsinterface.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

const QString kOn = QStringLiteral("on_");
const QString kOff = QStringLiteral("off_");
const QString kUnchecked = QStringLiteral("unc_");

// A folder that does not exist gives an empty list, so callers need not check for the user folder
// first.
QStringList pngNames(const QString &folder)
{
    QStringList names;
    const QStringList files
        = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (QString file : files)
        names.append(file.remove(QStringLiteral(".png")));
    return names;
}

// Paints the picture over a uniform background of the same size. The colour shows through
// transparent and translucent pixels, while a fully opaque picture comes out looking the same.
QPixmap filledCopy(const QPixmap &picture, const QColor &background)
{
    QImage image(picture.size(), QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, picture);
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

// An empty folder falls back to the executable's directory, which Qt knows once the application
// object exists. The trailing slash matters because findPixmap appends the bare file name.
QIconManager::QIconManager(const QString &applicationFolder)
    : m_userFolder(
        (applicationFolder.isEmpty() ? QCoreApplication::applicationDirPath() : applicationFolder)
        + QStringLiteral("/icons/"))
{ }

QIconManager::~QIconManager()
{
    shutdown();
}

void QIconManager::init(SettingsManagerInterface &settings)
{
    // The old group is deleted before the new one is opened, so init() may be called again. If no
    // group comes back, m_map keeps its content and writeMap does nothing.
    delete m_settings;
    m_settings = settings.localSettings(QStringLiteral("iconManager"));
    if (m_settings)
        m_map = m_settings->value(QStringLiteral("iconMap")).toHash();
}

void QIconManager::shutdown()
{
    // Nulling the pointer makes a second call harmless, which the destructor relies on after an
    // explicit shutdown().
    delete std::exchange(m_settings, nullptr);
}

// The match is on the start of the name and is case-sensitive. It keeps variants such as
// "on_camera" out of iconNames, and it decides in findPixmap whether a built-in picture keeps its
// own image format.
bool QIconManager::isReserved(const QString &name)
{
    static const char *const prefixes[] = {"on_", "off_", "unc_", "item_", "kiv", "addressbar_",
        "placeholder_", "dunmere", "layout.id"};
    for (const char *prefix : prefixes) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QPixmap QIconManager::findPixmap(const QString &name)
{
    return findPixmap(name, nullptr);
}

// For "cam.rec.1" the loop tries "cam.rec.1", "cam.rec" and "cam" in the cache. The test for end >
// 0 is needed because lastIndexOf takes a start of -1 as the last character, which would restart
// the search. After a failure, found holds the last candidate tried, so it means something only
// with a non-null result.
QPixmap QIconManager::findPixmap(const QString &name, QString *found)
{
    // The name, then each prefix before one of its dots, the longest first.
    for (int end = name.size(); end >= 0; end = end > 0 ? name.lastIndexOf('.', end - 1) : -1) {
        const QString candidate = name.left(end);
        if (found)
            *found = candidate;
        const auto cached = m_cache.constFind(candidate);
        if (cached != m_cache.constEnd())
            return cached.value();
        // Files are looked up just for the part before the first dot, "cam" in "cam.rec.1". Longer
        // candidates can come from the cache alone, for instance after setIcon.
        const bool firstPart = end == 0 || name.lastIndexOf('.', end - 1) < 0;
        if (!firstPart || candidate.isEmpty() || m_missing.contains(candidate))
            continue;
        const QString userFile = m_userFolder + candidate + QStringLiteral(".png");
        if (QFileInfo::exists(userFile)) {
            QImage image(userFile);
            // A user file that exists but cannot be decoded does not end the search; the "icons:"
            // path is tried next.
            if (!image.isNull()) {
                const QPixmap picture
                    = QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32));
                m_cache.insert(candidate, picture);
                return picture;
            }
        }
        QImage image(QStringLiteral("icons:") + candidate + QStringLiteral(".png"));
        if (!image.isNull()) {
            if (!isReserved(candidate))
                image = image.convertToFormat(QImage::Format_ARGB32);
            const QPixmap picture = QPixmap::fromImage(image);
            m_cache.insert(candidate, picture);
            return picture;
        }
        // Entries stay for the life of the manager, so a file added later under this name is not
        // picked up. A picture given to setIcon still is, since the cache is consulted before this
        // set.
        m_missing.insert(candidate);
    }
    return QPixmap();
}

QIcon QIconManager::icon(const QString &requested, int mode)
{
    QString name = requested;
    // The choice is applied once: the chosen name is not itself looked up in m_map again.
    const auto chosen = m_map.constFind(requested);
    if (chosen != m_map.constEnd())
        name = chosen.value().toString();

    QString prefix;
    switch (mode) {
    case IconActive:
        prefix = kOn;
        break;
    case IconInactive:
        prefix = kOff;
        break;
    case IconUnchecked:
        prefix = kUnchecked;
        break;
    default:
        break;
    }
    // The prefix stands at the front and parts are dropped from the end, so "on_cam.rec" falls
    // back to "on_cam" and not to the plain "cam".
    QPixmap picture = findPixmap(prefix + name);
    if (picture.isNull() && !prefix.isEmpty()) {
        QString found;
        const QPixmap plain = findPixmap(name, &found);
        if (!plain.isNull()) {
            // Derived once per variant of the picture found: the channels of
            // thousands of recorders share the picture of their kind.
            const QString derivedKey = prefix + found;
            // The key uses the name found, not the name requested: "cam.1" and "cam.2" both
            // resolving to "cam" share the entry "on_cam". An inactive variant is the plain
            // picture itself.
            const auto derived = m_derived.constFind(derivedKey);
            if (derived != m_derived.constEnd())
                picture = derived.value();
            else if (mode == IconActive)
                picture = filledCopy(plain, QColor(188, 111, 0));
            else if (mode == IconUnchecked)
                picture = filledCopy(plain, QColor(94, 55, 0, 192));
            else
                picture = plain;
            m_derived.insert(derivedKey, picture);
            // Also stored under the full requested variant, so the next call for it succeeds in
            // the first findPixmap and skips this branch.
            m_cache.insert(prefix + name, picture);
        }
    }
    return picture.isNull() ? QIcon() : QIcon(picture);
}

void QIconManager::setIcon(const QString &name, const QImage &image)
{
    m_derived.clear();
    // Cached pictures are found before the folders are searched, so this one wins over a file of
    // the same name.
    m_cache.insert(name, QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32)));
}

void QIconManager::writeMap()
{
    if (m_settings)
        m_settings->setValue(QStringLiteral("iconMap"), m_map);
}

void QIconManager::setObjectIcon(const QString &object, const QString &icon)
{
    // Choosing the same icon again neither writes the settings nor emits the signal.
    const auto it = m_map.constFind(object);
    if (it != m_map.constEnd() && it.value().toString() == icon)
        return;
    // The map changes before the signal goes out, so a receiver that calls icon() at once gets the
    // new picture.
    m_map.insert(object, icon);
    writeMap();
    emit iconChanged(object);
}

void QIconManager::resetObjectIcon(const QString &object)
{
    if (!m_map.remove(object))
        return;
    writeMap();
    emit iconChanged(object);
}

QStringList QIconManager::iconNames()
{
    // The cache keys add pictures that exist in memory only, such as those from setIcon. A name
    // can then occur several times, as when a user file overrides a built-in one, hence the
    // removal of duplicates below.
    QStringList names = pngNames(QStringLiteral(":/icons")) + pngNames(m_userFolder);
    names += m_cache.keys();
    QStringList result;
    for (const QString &name : qAsConst(names)) {
        if (!isReserved(name))
            result.append(name);
    }
    result.removeDuplicates();
    std::sort(result.begin(), result.end());
    return result;
}

QGetIconDialog::QGetIconDialog(
    IconManagerInterface *icons, QWidget *parent, const QString &objectName)
    : QDialog(parent)
    , m_icons(icons)
{
    const auto tr
        = [](const char *text) { return QCoreApplication::translate("QGetIconDialogClass", text); };
    setObjectName(QStringLiteral("QGetIconDialogClass"));
    setWindowTitle(tr("Choose icon"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/icon.png")));
    resize(403, 137);
    setMinimumWidth(250);

    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Icon:"), this));
    m_box = new QComboBox(this);
    m_box->setObjectName(QStringLiteral("iconBox"));
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_box->setIconSize(QSize(24, 24));
    row->addWidget(m_box);
    auto *info = new QLabel(this);
    info->setFixedSize(32, 32);
    info->setPixmap(QPixmap(QStringLiteral(":/icons/info.png")));
    info->setToolTip(
        tr("<html><head/><body><p>You can add your own icons to the application "
           "<span style=\" font-weight:600;\">/icons</span> subdirectory. </p><p>Icons "
           "have to be in <span style=\" font-weight:600;\">*.png</span> format with "
           "size 32x32 or more. </p><p>You can also add files with the same name and "
           "<span style=\" font-weight:600;\">off_</span> and <span style=\" "
           "font-weight:600;\">on_</span> prefix for inactive and active version of "
           "an icon.</p></body></html>"));
    row->addWidget(info);
    layout->addLayout(row);
    m_showAll = new QCheckBox(tr("Show all available icons"), this);
    m_showAll->setObjectName(QStringLiteral("showAllBox"));
    layout->addWidget(m_showAll);
    auto *buttons = new QHBoxLayout;
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *restore = new QPushButton(tr("Restore default"), this);
    auto *ok = new QPushButton(tr("OK"), this);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(restore);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::pressed, this, &QGetIconDialog::okPressed);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    connect(restore, &QPushButton::pressed, this, &QGetIconDialog::restoreDefaultPressed);

    // Has to be set before the first updateIconList, which filters by it: "camera.rec.1" gives
    // "camera".
    m_prefix = objectName.section(QLatin1Char('.'), 0, 0);
    updateIconList();
    connect(m_showAll, &QCheckBox::stateChanged, this, &QGetIconDialog::updateIconList);
}

void QGetIconDialog::updateIconList()
{
    m_box->clear();
    if (!m_icons)
        return;
    const QStringList names = m_icons->iconNames();
    for (const QString &name : names) {
        // This is a plain string match, not a match of whole dotted parts, so the prefix "cam"
        // also keeps "camera". An empty prefix keeps all names.
        if (m_showAll->isChecked() || m_prefix.isEmpty() || name.startsWith(m_prefix))
            m_box->addItem(m_icons->icon(name, IconNormal), name);
    }
}

void QGetIconDialog::okPressed()
{
    m_chosen = m_box->currentText();
    done(1);
}

// Closes with the same accepted result as OK, and the empty name tells the two apart. Cancel
// leaves the name empty as well, so the caller has to check the dialog's result first.
void QGetIconDialog::restoreDefaultPressed()
{
    m_chosen.clear();
    done(1);
}
