#pragma once

// Building blocks shared by the two second-factor pages (secure verification and the
// authenticator): the titled scrolling column of glass cards, headings, paragraphs, the
// recovery-phrase field and the coloured result line.
#include "frame/kit/app_bar.h"
#include "frame/kit/layout_tools.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/ui/page_style.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace zarn::factor_page {

inline QString tr8(const char *turkish) { return zarnTr(QString::fromUtf8(turkish)); }

inline QLabel *heading(const char *turkish, QWidget *parent)
{
    auto *label = new QLabel(tr8(turkish), parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

inline QLabel *paragraph(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Darkens the page, gives it the kit's app bar with the title and returns the column
// of a width-capped scroll area below it.
inline QVBoxLayout *scrollingColumn(QWidget *page, const char *turkishTitle, int maxContentWidth)
{
    page_style::applyDarkBackground(page);
    auto *outer = new QVBoxLayout(page);
    outer->addWidget(new ZarnAppBar(page, QString::fromUtf8(turkishTitle)));
    return zarnAddScrollingColumn(outer, page, maxContentWidth);
}

// Appends a glass card to the column and returns the widget to lay the card's content on.
inline QWidget *addCard(QVBoxLayout *column, const QString &objectName)
{
    auto *inner = new QWidget;
    auto *card = new ZarnGlassCard(inner, column->parentWidget());
    card->setObjectName(objectName);
    column->addWidget(card);
    return inner;
}

// Two lines high; keyboards get no predictions and treat the words as sensitive.
inline QPlainTextEdit *recoveryPhraseField(const QString &objectName, QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    field->setObjectName(objectName);
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 2 + 16);
    field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    return field;
}

// Hidden until there is a result to show.
inline QLabel *resultLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->hide();
    return label;
}

inline void showResult(QLabel *label, bool ok, const QString &message)
{
    label->setText(zarnTr(message));
    label->setStyleSheet(ok ? QStringLiteral("QLabel { color: #22C55E; }") : QStringLiteral("QLabel { color: #EF4444; }"));
    label->show();
}

} // namespace zarn::factor_page
