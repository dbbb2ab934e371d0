#include "lab/ui/lab_card.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/kit_style.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

ZarnLabCard::ZarnLabCard(const QString &key, Fill body, Fill head, QWidget *parent)
    : QWidget(parent), m_headFill(std::move(head)), m_bodyFill(std::move(body))
{
    setObjectName(key);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget;
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    ZarnGlassCard::Options options;
    options.wave = false;
    outer->addWidget(new ZarnGlassCard(inner, options, this));
    rebuild(true);
}

QWidget *ZarnLabCard::replace(QWidget *old, const Fill &fill, int index)
{
    if (old) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (!fill)
        return nullptr;
    auto *part = new QWidget;
    auto *layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    fill(layout, part);
    m_column->insertWidget(index, part);
    return part;
}

void ZarnLabCard::rebuild(bool withHead)
{
    if (withHead)
        m_head = replace(m_head, m_headFill, 0);
    m_body = replace(m_body, m_bodyFill, m_head ? 1 : 0);
}

namespace lab_ui {

QLabel *text(const QString &value, QWidget *parent, const QColor &color, int pixelSize, bool bold, const QString &key)
{
    auto *label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ZarnKitStyle::textFont(pixelSize, bold ? 700 : 400));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

QLabel *title(const QString &value, QWidget *parent) { return text(value, parent, kCyan, 14, true); }

QLabel *mono(const QString &value, QWidget *parent, const QColor &color, const QString &key)
{
    QLabel *label = text(value, parent, color, 12, false, key);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace lab_ui

} // namespace zarn
