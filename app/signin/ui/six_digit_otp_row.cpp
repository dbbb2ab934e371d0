/*
 * Six one-character line edits are built into one row and read back as a single string. A user's
 * edit goes to boxChanged(), which moves the focus first and then hands code() to the callback.
 * The boxes are children of the widget, so m_boxes only points at them.
 */
#include "signin/ui/six_digit_otp_row.h"

#include "frame/kit/kit_style.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace zarn {

ZarnSixDigitOtpRow::ZarnSixDigitOtpRow(QString keyPrefix, std::function<void(QString)> onChanged, QWidget *parent)
    : QWidget(parent), m_onChanged(std::move(onChanged))
{
    setObjectName(keyPrefix);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // One digit or nothing: a letter typed or pasted is refused before it lands.
    auto *digitOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]?")), this);
    for (int i = 0; i < kBoxes; ++i) {
        auto *box = new QLineEdit(this);
        box->setObjectName(keyPrefix + QLatin1Char('-') + QString::number(i));
        box->setValidator(digitOnly);
        box->setMaxLength(1);
        box->setAlignment(Qt::AlignCenter);
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        box->setFont(ZarnKitStyle::textFont(22, 700));
        box->setMinimumHeight(52);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // textEdited fires for user edits only, so the box->clear() calls in clear() don't come
        // back through boxChanged() and the owner hears once, not six times.
        connect(box, &QLineEdit::textEdited, this, [this, i] { boxChanged(i); });
        row->addWidget(box, 1);
        m_boxes[std::size_t(i)] = box;
    }
    for (int i = 0; i + 1 < kBoxes; ++i)
        setTabOrder(m_boxes[std::size_t(i)], m_boxes[std::size_t(i + 1)]);
    setFocusProxy(m_boxes[0]);
}

// Gaps close up: boxes holding 1, 2, nothing and 4 give "124", so the length tells whether the
// code is complete.
QString ZarnSixDigitOtpRow::code() const
{
    QString out;
    for (auto *box : m_boxes)
        out += box->text().trimmed();
    return out;
}

void ZarnSixDigitOtpRow::clear()
{
    for (auto *box : m_boxes)
        box->clear();
    m_boxes[0]->setFocus();
    if (m_onChanged)
        m_onChanged(code());
}

void ZarnSixDigitOtpRow::boxChanged(int index)
{
    const bool filled = !m_boxes[std::size_t(index)]->text().isEmpty();
    // With index 5 filled, or index 0 emptied, the focus stays where it is.
    if (filled && index < kBoxes - 1)
        m_boxes[std::size_t(index + 1)]->setFocus();
    else if (!filled && index > 0)
        m_boxes[std::size_t(index - 1)]->setFocus();
    if (m_onChanged)
        m_onChanged(code());
}

} // namespace zarn
