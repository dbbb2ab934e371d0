/*
 * Keeps six labels and copies the controller's lines into them, once at construction and again on
 * each change signal. The labels are created once and only their text is replaced.
 */
#include "security/ui/live_product_execution_widget.h"

#include "frame/l10n/zarn_tr.h"
#include "security/live_mobile_product_controller.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

Zarn0907LiveProductExecutionWidget::Zarn0907LiveProductExecutionWidget(ZarnLiveMobileProductController *controller,
                                                                       QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("live-product-status-block"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 6; ++i) {
        auto *line = new QLabel(this);
        line->setObjectName(QStringLiteral("live-product-line-%1").arg(i));
        line->setStyleSheet(QStringLiteral("QLabel { color: #67E8F9; font-family: monospace; }"));
        layout->addWidget(line);
        m_lines << line;
    }
    connect(controller, &ZarnLiveMobileProductController::changed, this, &Zarn0907LiveProductExecutionWidget::refresh);
    refresh();
}

QStringList Zarn0907LiveProductExecutionWidget::shownLines() const
{
    QStringList out;
    // Reads the labels, so the result is the translated text, not the controller's source.
    for (const QLabel *l : m_lines)
        out << l->text();
    return out;
}

void Zarn0907LiveProductExecutionWidget::refresh()
{
    const QStringList lines = m_controller->lines();
    // value(i) yields an empty string past the end, where plain indexing would be out of range; a
    // seventh line isn't shown.
    for (int i = 0; i < m_lines.size(); ++i)
        m_lines[i]->setText(zarnTr(lines.value(i)));
}

} // namespace zarn
