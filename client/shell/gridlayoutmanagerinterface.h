#pragma once

// The shell's grid layout service as views, actions and the window title see
// it: the catalogue of layout types and the tree of layout groups and layouts.

#include "client/shell/contextdata.h"

#include <QDomElement>
#include <QDomNode>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QGridData;
class QGridLayoutSettings;

// The geometry of a grid: its size in cells and one rectangle per cell (the
// top-left cell of an area holds the area's rectangle in cell units, the
// other cells it covers a null rectangle).
class GridDataInterface
{
public:
    /** Slot 0. */
    virtual ~GridDataInterface() = default;
    /** Slot 1: takes the other grid's size and rectangles; null does nothing. */
    virtual void assign(GridDataInterface *other) = 0;
    /** Slot 2. */
    virtual const QSize &size() = 0;
    /** Slot 3. */
    virtual const QList<QRect> &rects() = 0;
    /** Slot 4: the 32 x 32 outline picture. */
    virtual QImage image() = 0;
    /** Slot 5: whether the rectangle may replace the cell's without cutting an area. */
    virtual bool checkRect(int index, QRect rect) = 0;
    /** Slot 6. */
    virtual bool setRect(int index, QRect rect) = 0;
};

// The settings of one layout or single view: the grid and one area per cell
// (view, stream, zoom, fisheye position, context and free values). Displays
// read them from their video threads; implementations lock every operation.
class GridLayoutSettingsInterface
{
public:
    /** Slot 0. */
    virtual ~GridLayoutSettingsInterface() = default;
    /** Slot 1. */
    virtual bool enabled() = 0;
    /** Slot 2: 0 local, 1 global, 2 other. */
    virtual int scope() = 0;
    /** Slot 3. */
    virtual QString id() = 0;
    /** Slot 4. */
    virtual int areaCount() = 0;
    /** Slot 5. */
    virtual void gridData(QSize &size, QList<QRect> &rects) = 0;
    /** Slot 6. */
    virtual void gridData(GridDataInterface *grid) = 0;
    /** Slot 7. */
    virtual void setView(int area, QString name) = 0;
    /** Slot 8. */
    virtual QString view(int area) = 0;
    /** Slot 9. */
    virtual void setZoom(int area, QRect zoom) = 0;
    /** Slot 10: (0, 0, 10000, 10000) without zoom. */
    virtual QRect zoom(int area) = 0;
    /** Slot 11. */
    virtual bool isZoom(int area) = 0;
    /** Slot 12. */
    virtual void setParam(QString name, QVariant value) = 0;
    /** Slot 13. */
    virtual QVariant param(QString name) = 0;
    /** Slot 14. */
    virtual void setValue(int area, QString name, QVariant value) = 0;
    /** Slot 15. */
    virtual QVariant value(int area, QString name) = 0;
    /** Slot 16: true when a new stream was stored. */
    virtual bool setStream(int area, int stream) = 0;
    /** Slot 17. */
    virtual int stream(int area) = 0;
    /** Slot 18. */
    virtual void setContext(int area, QContextData context) = 0;
    /** Slot 19. */
    virtual QContextData context(int area) = 0;
    /** Slot 20. */
    virtual bool isAreaEmpty(int area) = 0;
    /** Slot 21. */
    virtual bool swap(int area1, int area2) = 0;
    /** Slots 22 to 24. */
    virtual void setFisheyePan(int area, double pan) = 0;
    virtual void setFisheyeTilt(int area, double tilt) = 0;
    virtual void setFisheyeZoom(int area, double zoom) = 0;
    /** Slots 25 to 27. */
    virtual double fisheyePan(int area) = 0;
    virtual double fisheyeTilt(int area) = 0;
    virtual double fisheyeZoom(int area) = 0;
    /** Slot 28. */
    virtual void changeFisheyeView(int area, bool panorama) = 0;
    /** Slot 29. */
    virtual bool isFisheyePanoramaView(int area) = 0;
};

// A zoom window is in picture coordinates, 0 .. 10000 on both axes. As the
// grid layout settings store one: normalised, at most the whole picture and
// moved inside it; an empty window is the whole picture.
QRect qClampGridZoom(const QRect &zoom);

class GridLayoutSettingsInterfaceEx : public GridLayoutSettingsInterface
{
public:
    /** Slot 30: the area's global sub-group "a%1"; the caller owns it. */
    virtual GlobalSettingsInterface *areaSettings(int area) = 0;
    /** Slot 31: the area's local sub-group "a%1"; the caller owns it. */
    virtual LocalSettingsInterface *localAreaSettings(int area) = 0;
    /** Slot 32. */
    virtual void removeAreaSettings(int area) = 0;
    /** Slot 33. */
    virtual void removeLocalAreaSettings(int area) = 0;
    /** Slot 34. */
    virtual bool setRect(int item, QRect rect) = 0;
    /** Slot 35. */
    virtual bool checkRect(int item, QRect rect) = 0;
};

class GridLayoutManagerInterface
{
public:
    /** Slot 0. */
    virtual ~GridLayoutManagerInterface() = default;
    /** Slot 1. */
    virtual const QDomElement &layoutTypes() = 0;
    /** Slot 2: null for a type not in the catalogue. */
    virtual GridDataInterface *gridData(const QString &typeId) = 0;
    /** Slot 3. */
    virtual const QDomElement &layouts() = 0;
    /** Slot 4: appends a deep copy of the layout tree. */
    virtual void copyLayouts(QDomNode parent) = 0;
    /** Slot 5. */
    virtual bool canAddChild(const QString &group) = 0;
    /** Slot 6. */
    virtual bool canDelete(const QString &element) = 0;
    /** Slot 7. */
    virtual bool canModifyData(const QString &element) = 0;
    /** Slot 8. */
    virtual bool canMove(const QString &element, const QString &afterElement) = 0;
    /** Slot 9. */
    virtual QString emptyId() = 0;
    /** Slot 10: the new layout's id, or empty. */
    virtual QString addLayout(const QString &name, const QString &typeId, const QString &text,
        int time, const QString &group)
        = 0;
    /** Slot 11. */
    virtual void remove(const QString &id) = 0;
    /** Slot 12. */
    virtual void move(const QString &id, const QString &afterId) = 0;
    /** Slot 13. */
    virtual void setText(const QString &id, const QString &text) = 0;
    /** Slot 14: empty when the id is not in the tree. */
    virtual QString text(const QString &id) = 0;
    /** Slot 15. */
    virtual void setTime(const QString &id, int seconds) = 0;
    /** Slot 16. */
    virtual int time(const QString &id) = 0;
    /** Slot 17. */
    virtual void setIcon(const QString &id, const QString &icon) = 0;
    /** Slot 18. */
    virtual bool contains(const QString &id) = 0;
    /** Slot 19. */
    virtual bool isGroup(const QString &id) = 0;
    /** Slot 20. */
    virtual QString parent(const QString &id) = 0;
    /** Slot 21. */
    virtual QString rootId() = 0;
    /** Slot 22. */
    virtual QList<QPair<QString, int>> sequence(const QString &group) = 0;
    /** Slot 23. */
    virtual QList<QPair<QString, QString>> items(const QString &group) = 0;
    /** Slot 24. */
    virtual void appendRecorderGroup(const QString &recorderId, QDomNode parent) = 0;
    /** Slot 25. */
    virtual GridLayoutSettingsInterface *settings(const QString &id) = 0;
    /** Slot 26. */
    virtual QGridData *gridDataObject(const QString &typeId) = 0;
    /** Slot 27. */
    virtual QGridLayoutSettings *settingsObject(const QString &id) = 0;
};

Q_DECLARE_INTERFACE(GridLayoutManagerInterface, "com.varnholt.Kiv.GridLayoutManagerInterface/1.0")
Q_DECLARE_INTERFACE(GridDataInterface, "com.varnholt.Kiv.GridDataInterface/1.0")
Q_DECLARE_INTERFACE(GridLayoutSettingsInterface, "com.varnholt.Kiv.GridLayoutSettingsInterface/1.0")
Q_DECLARE_INTERFACE(
    GridLayoutSettingsInterfaceEx, "com.varnholt.Kiv.GridLayoutSettingsInterfaceEx/1.0")
