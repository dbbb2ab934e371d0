/*
 * A titled card with a short note, and a back button if the page is closable. The button looks up
 * the parent chain for the navigator at the time of the click, so the page needs no reference to
 * it.
 */
#include "home/ui/home_placeholders.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/ui/navigator.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

ZarnHomePlaceholderPage::ZarnHomePlaceholderPage(const QString &name, const QString &title, QVariantMap given, bool closable,
                                                 QWidget *parent)
    : QWidget(parent), m_name(name), m_given(std::move(given))
{
    setObjectName(QStringLiteral("placeholder-") + name);
    // Uses the member, since the parameter has already been moved from.
    setProperty("given", m_given);
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto *heading = new QLabel(zarnTr(title));
    heading->setObjectName(QStringLiteral("placeholder-title"));
    heading->setFont(ZarnKitStyle::textFont(18, 700));
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto *note = new QLabel(zarnTr(QStringLiteral("Bu bölüm hazırlanıyor.")));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
    column->addWidget(note);
    layout->addWidget(new ZarnGlassCard(body));
    if (closable) {
        auto *back = new ZarnGlassButton(QStringLiteral("Geri"), QStringLiteral("arrow_back"), [this] {
            // The search stops at the nearest navigator; with none above the page, the click does
            // nothing.
            for (QWidget *w = parentWidget(); w; w = w->parentWidget())
                if (auto *nav = qobject_cast<ZarnNavigator *>(w)) {
                    // Pops only while this page is on top; otherwise the click would close another
                    // page lying over it.
                    if (nav->top() == this)
                        nav->pop();
                    return;
                }
        });
        back->setObjectName(QStringLiteral("placeholder-back"));
        layout->addWidget(back);
    }
    // Takes up the spare height, keeping the card and button at the top.
    layout->addStretch(1);
}

} // namespace zarn
