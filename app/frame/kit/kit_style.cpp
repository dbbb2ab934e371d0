/*
 * Builds the kit's text fonts and turns icon names into characters of an icon font. To paint an
 * icon, its name is looked up in a table, the character is set in the icon font and, for a
 * directional icon in a right-to-left layout, flipped. The font family is loaded on first use and
 * then shared by all callers. If no font file loads, the family stays empty and available()
 * returns false; a name not in the table paints nothing.
 */
#include "frame/kit/kit_style.h"

#include "platform/module_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zarn {
namespace {

struct IconEntry {
    const char *name;
    char32_t codepoint;
};

// Must stay sorted by name in strcmp() byte order, because glyph() does a binary search; an entry
// out of order could make names impossible to find.
constexpr IconEntry kIcons[] = {
#include "frame/kit/material_icon_codepoints.inc"
};

QString iconFamily()
{
    // The search runs once per process and its result is kept, even an empty one, so a font
    // installed later is only seen after a restart.
    static const QString family = [] {
        // Shipped beside the module when present, else the Debian font package.
        const QStringList candidates = {
            ModuleAssets::path(QStringLiteral("fonts/MaterialIcons-Regular.ttf")),
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
        };
        for (const auto &path : candidates) {
            if (path.isEmpty() || !QFile::exists(path))
                continue;
            const int id = QFontDatabase::addApplicationFont(path);
            // A negative id means the file could not be loaded; the loop then goes on to the next
            // candidate.
            const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            if (!families.isEmpty())
                return families.first();
        }
        return QString();
    }();
    return family;
}

} // namespace

QFont ZarnKitStyle::textFont(qreal pixelSize, int weight, qreal letterSpacing)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Sans Hebrew"),
                   QStringLiteral("Noto Sans Devanagari"), QStringLiteral("Noto Sans Thai"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Noto Sans Bengali"), QStringLiteral("Noto Sans Georgian"), QStringLiteral("Noto Sans Armenian"),
                   QStringLiteral("Noto Sans Ethiopic"), QStringLiteral("Noto Sans Myanmar"), QStringLiteral("Noto Sans Khmer"),
                   QStringLiteral("Noto Sans Sinhala"), QStringLiteral("Noto Sans Tamil")});
    // QFont rejects a pixel size of zero or less, hence the minimum of 1.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    // Pixel sizes are whole numbers in QFont, so a fractional size is set in points instead, at
    // 72/96 of a pixel: 13.5 becomes 10.125 points. This replaces the rounded size set above.
    if (pixelSize != qRound(pixelSize))
        f.setPointSizeF(pixelSize * 0.75);
    f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QFont ZarnKitIcons::font(qreal pixelSize)
{
    QFont f(iconFamily());
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    // Without merging, a character the icon font lacks is not borrowed from some other font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

bool ZarnKitIcons::available() { return !iconFamily().isEmpty(); }

QString ZarnKitIcons::glyph(const QString &name)
{
    const QByteArray key = name.toLatin1();
    const auto it = std::lower_bound(std::begin(kIcons), std::end(kIcons), key,
                                     [](const IconEntry &e, const QByteArray &k) { return std::strcmp(e.name, k.constData()) < 0; });
    // The search returns the first entry not below the key, so an unknown name lands on its
    // neighbour or the end; only an exact match counts.
    if (it == std::end(kIcons) || key != it->name)
        return QString();
    const char32_t cp = it->codepoint;
    return QString::fromUcs4(&cp, 1);
}

bool ZarnKitIcons::mirrorsInRtl(const QString &name)
{
    static const QSet<QString> directional = {
        QStringLiteral("arrow_forward"), QStringLiteral("arrow_back"), QStringLiteral("arrow_forward_ios"),
        QStringLiteral("arrow_back_ios"), QStringLiteral("arrow_back_ios_new"), QStringLiteral("chevron_left"),
        QStringLiteral("chevron_right"), QStringLiteral("navigate_next"), QStringLiteral("navigate_before"),
        QStringLiteral("keyboard_arrow_left"), QStringLiteral("keyboard_arrow_right"), QStringLiteral("send"),
        QStringLiteral("login"), QStringLiteral("logout"), QStringLiteral("reply"), QStringLiteral("undo"),
        QStringLiteral("redo"), QStringLiteral("trending_flat"), QStringLiteral("east"), QStringLiteral("west"),
    };
    return directional.contains(name);
}

void ZarnKitIcons::paint(QPainter &p, const QRectF &rect, const QString &name, const QColor &color, qreal pixelSize, bool rtl)
{
    const QString g = glyph(name);
    if (g.isEmpty())
        return;
    // Font, pen and transform are the caller's again after restore().
    p.save();
    p.setFont(font(pixelSize));
    p.setPen(color);
    if (rtl && mirrorsInRtl(name)) {
        // Flips around the centre of the rectangle, so the icon keeps its place: with the centre
        // at x = 30, a point at 25 moves to 35.
        p.translate(rect.center());
        p.scale(-1, 1);
        p.translate(-rect.center());
    }
    p.drawText(rect, Qt::AlignCenter, g);
    p.restore();
}

} // namespace zarn
