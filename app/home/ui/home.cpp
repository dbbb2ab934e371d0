#include "home/ui/home.h"

#include "frame/l10n/zarn_tr.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

ZarnHome::ZarnHome(ZarnConfirm confirm, ZarnOnLock onLock, int initialTabIndex, QWidget *parent)
    : QWidget(parent), m_confirm(std::move(confirm)), m_onLock(std::move(onLock)), m_initialTabIndex(initialTabIndex)
{
    setObjectName(QStringLiteral("home"));
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("home-initial-tab"));
    m_label->setProperty("initialTabIndex", initialTabIndex);
    m_label->setAlignment(Qt::AlignCenter);
    QFont f = m_label->font();
    f.setPointSizeF(f.pointSizeF() * 2);
    m_label->setFont(f);
    layout->addWidget(m_label);
    retranslate();
}

void ZarnHome::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ZarnHome::retranslate()
{
    m_label->setText(zarnTrf(QStringLiteral("Başlangıç sekmesi: {0}"), {QString::number(m_initialTabIndex)}));
}

} // namespace zarn
