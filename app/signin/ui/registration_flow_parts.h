/*
 * Supplies the colours, text lookups, labels and feedback rows that the wizard's cards are put
 * together from. The helper functions make plain labels and frames styled from the kit, each
 * created under the parent passed in. The two classes add behaviour: one runs a callback on a
 * click, the other switches an icon and a text together between a success and a problem look.
 */
#pragma once

// Small building blocks of the registration wizard's cards.
#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include <functional>

namespace zarn::registration_parts {

inline constexpr QRgb kGreen = 0xFF22C55E;
inline constexpr QRgb kRed = 0xFFEF4444;
inline constexpr QRgb kAmber = 0xFFF59E0B;

// The key is read as Latin-1 because keys are plain ASCII names, the fallback as UTF-8 because it
// is Turkish text with letters such as "Ş".
inline QString keyText(const char *key, const char *fallback)
{
    return ZarnLocale::instance().text(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

inline QString keyT(const char *key) { return ZarnLocale::instance().t(QString::fromLatin1(key)); }

// name() writes only red, green and blue, so the alpha byte is dropped: kGreen, 0xFF22C55E,
// becomes "#22c55e".
inline QString colorName(QRgb rgb) { return QColor::fromRgba(rgb).name(); }

inline QLabel *iconLabel(const QString &icon, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(ZarnKitIcons::glyph(icon), parent);
    label->setFont(ZarnKitIcons::font(size));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name()));
    return label;
}

// The field's icon inside its rounded frame, as in the credentials step: the field
// itself is borderless and fills the rest of the frame.
inline QFrame *framedField(QLineEdit *field, const QString &icon, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    // The field must have its object name before this call. The style sheet below selects the
    // frame by the derived name, so the border stays off the icon and the field inside.
    frame->setObjectName(field->objectName() + QStringLiteral("-frame"));
    frame->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 12px; background: %3; }")
                             .arg(frame->objectName(), colorName(ZarnKitStyle::kBorderBlue), colorName(ZarnKitStyle::kNavy)));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 4, 6, 4);
    row->addWidget(iconLabel(icon, ZarnKitStyle::color(ZarnKitStyle::kCyan), 18, frame));
    // From here the frame owns the field and deletes it with itself, whoever its parent was
    // before.
    field->setParent(frame);
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: #E6F1FF; border: none; }"));
    row->addWidget(field, 1);
    return frame;
}

inline QLabel *titleLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(ZarnKitStyle::textFont(20, 700));
    label->setWordWrap(true);
    return label;
}

inline QLabel *paragraph(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(colorName(ZarnKitStyle::kGreyBlue)));
    return label;
}

// A label that answers a click (the consent sentence ticks its box).
class ZarnClickableLabel final : public QLabel {
public:
    ZarnClickableLabel(const QString &text, std::function<void()> onClick, QWidget *parent)
        : QLabel(text, parent), m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing outside the label cancels the click, as with a button. The base class still
        // handles the event after the callback, so the callback must not delete this label
        // directly.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

// An icon and a text in the success (green check) or problem (red mark) look; the
// text label carries the key.
class FeedbackLine final : public QWidget {
public:
    FeedbackLine(const QString &key, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        m_icon = new QLabel(this);
        m_icon->setFont(ZarnKitIcons::font(16));
        row->addWidget(m_icon, 0, Qt::AlignTop);
        m_text = new QLabel(this);
        m_text->setObjectName(key);
        m_text->setWordWrap(true);
        row->addWidget(m_text, 1);
        // Hidden until the first showLine(), so a new card has no empty feedback rows taking up
        // space.
        hide();
    }
    void showLine(const QString &translated, bool success)
    {
        const QString color = colorName(success ? kGreen : kRed);
        m_icon->setText(ZarnKitIcons::glyph(success ? QStringLiteral("check_circle") : QStringLiteral("error")));
        m_icon->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color));
        m_text->setText(translated);
        m_text->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color));
        show();
    }
    QLabel *text() const { return m_text; }

private:
    QLabel *m_icon;
    QLabel *m_text;
};

} // namespace zarn::registration_parts
