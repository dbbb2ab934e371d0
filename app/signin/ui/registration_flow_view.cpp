/*
 * Draws the registration wizard: a step header, a status banner and one card for the controller's
 * current step, plus the grid that shows a numbered word list. The controller holds the state:
 * fields report typing and loss of focus to it, and its change signal runs refresh(). That builds
 * a new card only when the step differs or the language changed, and otherwise updates what is
 * there. The credentials card leaves behind a closure that copies controller state into its
 * widgets; the closure holds plain pointers, so it is dropped before the card goes.
 */
#include "signin/ui/registration_flow_view.h"

#include "frame/kit/elision.h"
#include "frame/kit/icon_tool_button.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "signin/registration_flow_controller.h"
#include "signin/ui/registration_flow_parts.h"
#include "wallet/ui/page_style.h"

#include <QCheckBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace zarn {

namespace {
// Name and password, the recovery words, the authenticator: the third one ends it.
constexpr int kShownSteps = 3;
} // namespace

using namespace registration_parts;
using State = ZarnFieldValidationState;
using Ctl = ZarnRegistrationFlowController;

namespace {

// Only the new card fades, from clear to solid; the old one is hidden at once.
constexpr int kCrossFadeMs = 220;
// A dimmed continue button still answers a tap; the opacity is a hint, not a lock.
constexpr qreal kNotReadyOpacity = 0.72;

// Borrowed pointers to widgets the card owns. The struct is copied into closures by value, which
// copies the pointers and not the widgets. toggle stays null for a field that is not secret, so
// only secret fields may be passed to code that uses it.
struct Field {
    QFrame *frame = nullptr;
    QLineEdit *edit = nullptr;
    QLabel *valid = nullptr;
    QLabel *invalid = nullptr;
    QToolButton *toggle = nullptr;
};

// The parent must already have a layout, because the caption and the frame are appended to it in
// call order. The icon prefix names both marks: "reg-username" gives "reg-username-valid-icon" and
// "reg-username-invalid-icon". The marks start hidden and the border is not set here; styleFrame()
// and showIcons() do that on the first refresh.
Field makeField(QWidget *parent, const QString &fieldKey, const QString &frameKey, const QString &iconPrefix,
                const QString &label, const QString &icon, bool secret)
{
    Field f;
    auto *caption = new QLabel(label, parent);
    caption->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(colorName(ZarnKitStyle::kGreyBlue)));
    parent->layout()->addWidget(caption);
    f.frame = new QFrame(parent);
    f.frame->setObjectName(frameKey);
    auto *row = new QHBoxLayout(f.frame);
    row->setContentsMargins(10, 4, 6, 4);
    row->addWidget(iconLabel(icon, ZarnKitStyle::color(ZarnKitStyle::kCyan), 18, f.frame));
    f.edit = new QLineEdit(f.frame);
    f.edit->setObjectName(fieldKey);
    f.edit->setFrame(false);
    f.edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: #E6F1FF; border: none; }"));
    f.edit->setAccessibleName(label);
    if (secret) {
        f.edit->setEchoMode(QLineEdit::Password);
        f.edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    } else {
        f.edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    row->addWidget(f.edit, 1);
    f.valid = iconLabel(QStringLiteral("check_circle"), ZarnKitStyle::color(kGreen), 18, f.frame);
    f.valid->setObjectName(iconPrefix + QStringLiteral("-valid-icon"));
    f.valid->hide();
    row->addWidget(f.valid);
    f.invalid = iconLabel(QStringLiteral("error"), ZarnKitStyle::color(kRed), 18, f.frame);
    f.invalid->setObjectName(iconPrefix + QStringLiteral("-invalid-icon"));
    f.invalid->hide();
    row->addWidget(f.invalid);
    if (secret) {
        f.toggle = new QToolButton(f.frame);
        f.toggle->setObjectName(fieldKey + QStringLiteral("-visibility"));
        f.toggle->setFont(ZarnKitIcons::font(18));
        f.toggle->setAutoRaise(true);
        f.toggle->setCursor(Qt::PointingHandCursor);
        // Off the Tab order: Tab goes from the password to its repeat, never to the eye.
        f.toggle->setFocusPolicy(Qt::NoFocus);
        row->addWidget(f.toggle);
    }
    parent->layout()->addWidget(f.frame);
    return f;
}

// Maps a state to a border and a glow. Invalid gives a 2px red border, valid a 2px green one, and
// any other state the 1px blue border without a glow.
void styleFrame(QFrame *frame, State state)
{
    QString border = QStringLiteral("1px solid %1").arg(colorName(ZarnKitStyle::kBorderBlue));
    if (state == State::invalid)
        border = QStringLiteral("2px solid %1").arg(colorName(kRed));
    else if (state == State::valid)
        border = QStringLiteral("2px solid %1").arg(colorName(kGreen));
    const QString sheet = QStringLiteral("#%1 { border: %2; border-radius: 12px; background: %3; }")
                              .arg(frame->objectName(), border, colorName(ZarnKitStyle::kNavy));
    // Setting a style sheet makes Qt work out the style of the frame and its children again. A
    // refresh follows each controller change, even a keystroke, so an unchanged sheet is left
    // alone.
    if (frame->styleSheet() != sheet)
        frame->setStyleSheet(sheet);
    // A soft glow in the border's colour for a decided state.
    const bool decided = state == State::invalid || state == State::valid;
    auto *glow = qobject_cast<QGraphicsDropShadowEffect *>(frame->graphicsEffect());
    if (!decided) {
        // Removing the effect also deletes it, so no pointer to the glow may be kept between
        // calls. The next decided state finds none on the frame and makes a new one.
        if (glow)
            frame->setGraphicsEffect(nullptr);
        return;
    }
    if (!glow) {
        glow = new QGraphicsDropShadowEffect(frame);
        glow->setBlurRadius(14);
        glow->setOffset(0, 0);
        // The frame takes ownership of the effect; later calls find it through graphicsEffect()
        // and only change its colour.
        frame->setGraphicsEffect(glow);
    }
    QColor color = ZarnKitStyle::color(state == State::invalid ? kRed : kGreen);
    color.setAlpha(110);
    glow->setColor(color);
}

void showIcons(const Field &f, bool valid, bool invalid)
{
    f.valid->setVisible(valid);
    f.invalid->setVisible(invalid);
}

// setText() moves the cursor to the end and clears the undo history, hence the comparison first.
// It does not emit textEdited, so a value filled in from the controller is not reported back to it
// as typing.
void syncText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// Scores 0 and 1 share red, 2 is amber, 3 is cyan, and anything else, 4 included, is green.
QColor scoreColor(int score)
{
    switch (score) {
    case 0:
    case 1: return ZarnKitStyle::color(kRed);
    case 2: return ZarnKitStyle::color(kAmber);
    case 3: return ZarnKitStyle::color(ZarnKitStyle::kCyan);
    default: return ZarnKitStyle::color(kGreen);
    }
}

} // namespace

ZarnRegistrationWordGrid::ZarnRegistrationWordGrid(QStringList words, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("reg-mnemonic-grid"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    for (int i = 0; i < words.size(); ++i) {
        auto *cell = new QLabel(this);
        cell->setObjectName(QStringLiteral("reg-mnemonic-word-%1").arg(i + 1));
        // The whole text is kept as a property because the shown text may be cut. Each resize
        // shortens it again from this copy; starting from the shown text would lose letters for
        // good once the grid had been narrow. The first word "apple" is stored as "1. apple" in
        // the cell "reg-mnemonic-word-1".
        cell->setProperty("fullText", QStringLiteral("%1. %2").arg(i + 1).arg(words[i]));
        cell->setText(cell->property("fullText").toString());
        // With the width hint ignored, a long word cannot widen its column, and the columns stay
        // equal and free to shrink.
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The words cannot be selected with the mouse or keyboard, so they cannot be copied from
        // the labels.
        cell->setTextInteractionFlags(Qt::NoTextInteraction);
        cell->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px; padding: 6px; }")
                                .arg(colorName(ZarnKitStyle::kNavyLight), colorName(ZarnKitStyle::kBorderBlue)));
        m_cells.append(cell);
    }
    relayout(3);
}

void ZarnRegistrationWordGrid::relayout(int columns)
{
    // Resize events come in quick succession while a window is dragged; the cells move only when
    // the column count really changes.
    if (columns == m_columns)
        return;
    m_columns = columns;
    auto *grid = static_cast<QGridLayout *>(layout());
    for (QLabel *cell : m_cells)
        grid->removeWidget(cell);
    // Cells fill row by row. With 3 columns the eighth word, index 7, lands in row 2, column 1 (7
    // / 3 and 7 % 3, both counted from 0); with 2 columns it moves to row 3, column 1.
    for (int i = 0; i < m_cells.size(); ++i)
        grid->addWidget(m_cells[i], i / columns, i % columns);
    // A grid layout remembers the stretch of a column after its cells are gone. Going from 4
    // columns to 2 therefore has to reset columns 2 and 3 to 0, or the empty ones would still
    // claim a share of the width.
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, c < columns ? 1 : 0);
}

void ZarnRegistrationWordGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // This comes before the width calculation because m_columns is the divisor there and must
    // already be the new count.
    relayout(columnsForWidth(event->size().width()));
    // One line per cell, cut with an ellipsis when the column is narrow.
    const int spacing = layout()->spacing();
    // The 14 is the cell's own edge: 6 of padding and 1 of border on both sides. At width 320 with
    // 3 columns and spacing 6, (320 - 12) / 3 gives 102, leaving 88 for text. The floor of 10
    // below keeps a very narrow or negative result from reaching the elision.
    const int cellWidth = (event->size().width() - spacing * (m_columns - 1)) / m_columns - 14;
    for (QLabel *cell : m_cells)
        zarnSetElidedText(cell, cell->property("fullText").toString(), qMax(10, cellWidth));
}

ZarnRegistrationFlowView::ZarnRegistrationFlowView(ZarnOnboardingController &onboarding, bool biometricAvailable,
                                                   BackCallback onBack, CompletionCallback onComplete, QWidget *parent)
    : QWidget(parent),
      m_controller(new ZarnRegistrationFlowController(onboarding, biometricAvailable, std::move(onBack), std::move(onComplete), this))
{
    setObjectName(QStringLiteral("registration-flow-view"));
    page_style::applyDarkBackground(this);
    // The gate's scaffold scrolls the wizard: one scroll area for the page.
    auto *content = this;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);

    // Step header.
    m_header = new QWidget(content);
    auto *headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto *headRow = new QHBoxLayout;
    // The kit draws the arrow, so it points back in a right-to-left layout too.
    auto *back = new ZarnIconToolButton(QStringLiteral("arrow_back"), 22, m_header);
    back->setObjectName(QStringLiteral("reg-back-button"));
    back->setAutoRaise(true);
    back->setToolTip(zarnTr(QStringLiteral("Geri")));
    back->setAccessibleName(zarnTr(QStringLiteral("Geri")));
    connect(back, &QToolButton::clicked, this, [this] { m_controller->back(); });
    m_backButton = back;
    headRow->addWidget(back);
    m_stepLabel = new QLabel(m_header);
    m_stepLabel->setObjectName(QStringLiteral("onboarding-step-indicator"));
    m_stepLabel->setFont(ZarnKitStyle::textFont(13, 700, 1.2));
    headRow->addWidget(m_stepLabel, 1);
    headerLayout->addLayout(headRow);
    auto *bar = new QHBoxLayout;
    // The steps a user works through; the closing page has no header.
    for (int i = 0; i < kShownSteps; ++i) {
        auto *segment = new QFrame(m_header);
        segment->setObjectName(QStringLiteral("onboarding-step-segment-%1").arg(i + 1));
        segment->setFixedHeight(4);
        // refresh() colours the segments by their position in this list, so they are added in step
        // order.
        m_segments.append(segment);
        bar->addWidget(segment);
    }
    headerLayout->addLayout(bar);
    column->addWidget(m_header);

    m_banner = new QLabel(content);
    m_banner->setObjectName(QStringLiteral("reg-status-banner"));
    m_banner->setWordWrap(true);
    m_banner->hide();
    column->addWidget(m_banner);

    m_cardHolder = new QVBoxLayout;
    column->addLayout(m_cardHolder);
    column->addStretch();

    connect(m_controller, &ZarnRegistrationFlowController::changed, this, &ZarnRegistrationFlowView::refresh);
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, [this] {
        // The step has not changed, so without this refresh() would keep the card in the old
        // language. The credentials card refills its fields from the controller, so what was typed
        // survives the rebuild.
        m_hasCard = false; // rebuilt in the new language
        refresh();
    });
    // Last on purpose: refresh() uses the header, banner and card holder made above, and it builds
    // the first card.
    refresh();
}

ZarnRegistrationFlowView::~ZarnRegistrationFlowView()
{
    // The card's fields go with the view; the copy wipe lives on in its service.
    m_refreshCard = nullptr;
    // Closing the window takes the focus from a field, which tells the controller the
    // field was left; its answer must not reach a view that is half torn down.
    disconnect(m_controller, nullptr, this, nullptr);
}

void ZarnRegistrationFlowView::refresh()
{
    const ZarnOnboardingStep step = m_controller->step();
    // The rebuild comes first because it replaces m_refreshCard, which runs at the end of this
    // method and must belong to the card now on screen.
    if (!m_hasCard || step != m_cardStep)
        rebuildCard();

    m_header->setVisible(step != ZarnOnboardingStep::completed);
    const int number = m_controller->stepNumber();
    // One sentence, so each language places the step number itself.
    m_stepLabel->setText(zarnTrf(QStringLiteral("ADIM {0} / {1}"), {QString::number(number), QString::number(kShownSteps)}));
    for (int i = 0; i < m_segments.size(); ++i) {
        // Finished steps stay lit along with the current one: at step 2 the first two segments are
        // cyan and the third is border blue.
        const bool lit = i + 1 <= number;
        m_segments[i]->setProperty("lit", lit);
        m_segments[i]->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 2px; }")
                                         .arg(lit ? colorName(ZarnKitStyle::kCyan) : colorName(ZarnKitStyle::kBorderBlue)));
    }
    // While the controller is busy the user cannot step back out from under the running work.
    m_backButton->setEnabled(!m_controller->busy());

    // An empty message means no banner. Errors are shown in amber and other messages in green; red
    // is kept for the fields. The controller's text is translated here, when it is shown, so a
    // language change updates it too.
    const QString message = m_controller->message();
    if (message.isEmpty()) {
        m_banner->hide();
    } else {
        const QString color = colorName(m_controller->messageIsError() ? kAmber : kGreen);
        m_banner->setText(zarnTr(message));
        m_banner->setProperty("error", m_controller->messageIsError());
        m_banner->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 10px; padding: 8px; }").arg(color));
        m_banner->show();
    }
    // Empty when the current card's builder set no closure; such a card shows what it was built
    // with.
    if (m_refreshCard)
        m_refreshCard();
}

void ZarnRegistrationFlowView::rebuildCard()
{
    // The closure points at widgets of the card about to be removed. It is cleared first so that a
    // refresh set off by hiding that card cannot run it.
    m_refreshCard = nullptr;
    // The step is marked and the old card taken out before it is hidden: hiding it takes
    // the focus from its field, the controller hears the field was left, and the refresh
    // that follows must find this step's card under way instead of building it twice.
    m_cardStep = m_controller->step();
    m_hasCard = true;
    if (QWidget *old = m_card) {
        m_card = nullptr;
        // Later: the old card may be the sender of what is running now.
        old->hide();
        // Without a parent the card leaves the layout at once, and nothing else would free it;
        // deleteLater() then does so when control returns to the event loop.
        old->setParent(nullptr);
        old->deleteLater();
    }
    QWidget *inner = nullptr;
    // There is no default branch, so a compiler that checks enum switches can point out a step
    // added without a card.
    switch (m_cardStep) {
    case ZarnOnboardingStep::credentials: inner = buildCredentialsCard(); break;
    case ZarnOnboardingStep::emailVerification: inner = buildEmailCard(); break;
    case ZarnOnboardingStep::phoneVerification: inner = buildPhoneCard(); break;
    case ZarnOnboardingStep::mnemonicBackup: inner = buildBackupCard(); break;
    case ZarnOnboardingStep::mnemonicConfirm: inner = buildConfirmCard(); break;
    case ZarnOnboardingStep::authenticatorSetup: inner = buildAuthenticatorCard(); break;
    case ZarnOnboardingStep::completed: inner = buildSuccessCard(); break;
    }
    auto *card = new ZarnGlassCard(inner, this);
    card->setObjectName(QStringLiteral("reg-card-") + onboardingStepName(m_cardStep));
    m_cardHolder->addWidget(card);
    m_card = card;
    auto *fade = new QGraphicsOpacityEffect(card);
    fade->setOpacity(0.0);
    // The card owns the effect and is the animation's parent, so a card removed in the middle of
    // its fade takes both with it. When the fade ends the effect is removed, which deletes it, and
    // the card is painted directly again.
    card->setGraphicsEffect(fade);
    auto *animation = new QPropertyAnimation(fade, "opacity", card);
    animation->setDuration(kCrossFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QPropertyAnimation::finished, card, [card] { card->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // Each step's first field takes the focus once the card is shown; a step without a
    // field (the words, the last step) starts on its main button. Otherwise the focus
    // stays with the card just removed, and Enter and Tab reach nothing.
    QTimer::singleShot(0, card, [card] {
        // This runs on the next turn of the event loop, and by then the wizard may have moved on
        // and hidden the card. A hidden card must not take the focus.
        if (!card->isVisible() || zarnFocusFirstField(card))
            return;
        const auto buttons = card->findChildren<ZarnGlowButton *>();
        // Searched from the end, so the last glow button found that is visible, enabled and
        // reachable by Tab gets the focus.
        for (auto it = buttons.crbegin(); it != buttons.crend(); ++it) {
            if ((*it)->isVisible() && (*it)->isEnabled() && ((*it)->focusPolicy() & Qt::TabFocus)) {
                (*it)->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    });
    // Every step opens at its top, wherever the previous one was scrolled to (again
    // once the new card is laid out).
    scrollToTop();
    // In the constructor the view may not have a parent yet, and then the direct call finds
    // nothing to scroll. This later call runs once the caller has had the chance to place the
    // view.
    QTimer::singleShot(0, this, &ZarnRegistrationFlowView::scrollToTop);
}

void ZarnRegistrationFlowView::scrollToTop()
{
    // Only the nearest scroll area among the ancestors is moved. Without one the call does
    // nothing.
    for (QWidget *p = parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
            area->verticalScrollBar()->setValue(0);
            return;
        }
}

// Builds and wires the first step but leaves the states unset: borders, marks, meter and rules get
// their first values from the closure made at the end, which the refresh() that asked for this
// card runs right after. The card is returned without a parent, for rebuildCard() to wrap.
QWidget *ZarnRegistrationFlowView::buildCredentialsCard()
{
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    layout->setSpacing(8);
    layout->addWidget(titleLabel(keyText("reg_step1_title", "Hesabınızı oluşturun."), card));
    layout->addWidget(paragraph(zarnTr(QStringLiteral("E-posta, telefon veya SMS gerekmez. En az 5 harfli benzersiz kullanıcı adı ve "
                                                      "güçlü şifre belirleyin.")),
                                card));

    const Field name = makeField(card, QStringLiteral("reg-username-field"), QStringLiteral("reg-username-border-container"),
                                 QStringLiteral("reg-username"), zarnTr(QStringLiteral("Kullanıcı adı (en az 5 harf)")),
                                 QStringLiteral("person"), false);
    syncText(name.edit, m_controller->username());
    connect(name.edit, &QLineEdit::textEdited, m_controller, &Ctl::setUsername);
    // editingFinished comes on Enter and on loss of focus, so the controller learns that the user
    // is done with the field, not just that its text changed.
    connect(name.edit, &QLineEdit::editingFinished, m_controller, [this] { m_controller->leftField(Ctl::Field::username); });

    // Four separate rows, each with its own key, of which the refresh shows at most one.
    auto *checking = new FeedbackLine(QStringLiteral("reg-username-checking-text"), card);
    auto *offline = new FeedbackLine(QStringLiteral("reg-username-offline-text"), card);
    auto *error = new FeedbackLine(QStringLiteral("reg-username-error-text"), card);
    auto *availableLine = new FeedbackLine(QStringLiteral("reg-username-availability-text"), card);
    for (QWidget *w : {static_cast<QWidget *>(checking), static_cast<QWidget *>(offline), static_cast<QWidget *>(error),
                       static_cast<QWidget *>(availableLine)})
        layout->addWidget(w);
    auto *retry = new ZarnGlassButton(QStringLiteral("Yeniden Dene"), QStringLiteral("refresh"),
                                      [this] { m_controller->retryUsernameCheck(); }, 40, card);
    retry->setObjectName(QStringLiteral("reg-username-retry-btn"));
    retry->hide();
    layout->addWidget(retry);

    // The flags are shared pointers because a closure's copied values cannot be changed by its
    // clicks, and the state has to last from one click to the next. Each field has its own flag,
    // so showing the password leaves the repeat hidden.
    auto passwordHidden = std::make_shared<bool>(true);
    auto confirmHidden = std::make_shared<bool>(true);
    const Field pass = makeField(card, QStringLiteral("reg-password-field"), QStringLiteral("reg-password-border-container"),
                                 QStringLiteral("reg-password"), keyText("password_label", "Şifre"), QStringLiteral("lock"), true);
    syncText(pass.edit, m_controller->password());
    connect(pass.edit, &QLineEdit::textEdited, m_controller, &Ctl::setPassword);
    connect(pass.edit, &QLineEdit::editingFinished, m_controller, [this] { m_controller->leftField(Ctl::Field::password); });

    auto *meter = new QWidget(card);
    meter->setObjectName(QStringLiteral("reg-password-strength-meter"));
    auto *meterRow = new QHBoxLayout(meter);
    meterRow->setContentsMargins(0, 0, 0, 0);
    QList<QFrame *> meterSegments;
    for (int i = 0; i < 4; ++i) {
        auto *segment = new QFrame(meter);
        segment->setFixedHeight(4);
        meterSegments.append(segment);
        meterRow->addWidget(segment, 1);
    }
    auto *meterLabel = new QLabel(meter);
    meterLabel->setObjectName(QStringLiteral("reg-password-strength-label"));
    meterRow->addWidget(meterLabel);
    layout->addWidget(meter);

    auto *rules = new QWidget(card);
    rules->setObjectName(QStringLiteral("reg-password-rules-list"));
    auto *rulesLayout = new QVBoxLayout(rules);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    rulesLayout->setSpacing(2);
    QList<QLabel *> ruleIcons, ruleTexts;
    // The rows are made once, empty, and filled on each refresh. The refresh stops at the shorter
    // of rows and rule results, so a sixth rule would need a sixth row here to be seen.
    for (int i = 0; i < 5; ++i) {
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(rules);
        icon->setFont(ZarnKitIcons::font(14));
        auto *textLabel = new QLabel(rules);
        textLabel->setObjectName(QStringLiteral("reg-password-rule-%1").arg(i));
        row->addWidget(icon);
        row->addWidget(textLabel, 1);
        rulesLayout->addLayout(row);
        ruleIcons.append(icon);
        ruleTexts.append(textLabel);
    }
    layout->addWidget(rules);

    const Field confirm = makeField(card, QStringLiteral("reg-password-confirm-field"), QStringLiteral("reg-confirm-border-container"),
                                    QStringLiteral("reg-confirm"), keyText("password_confirm_label", "Şifre tekrar"),
                                    QStringLiteral("lock"), true);
    syncText(confirm.edit, m_controller->confirmation());
    connect(confirm.edit, &QLineEdit::textEdited, m_controller, &Ctl::setConfirmation);
    connect(confirm.edit, &QLineEdit::editingFinished, m_controller,
            [this] { m_controller->leftField(Ctl::Field::confirmation); });
    auto *confirmLine = new FeedbackLine(QStringLiteral("reg-confirm-feedback-text"), card);
    layout->addWidget(confirmLine);

    auto applyVisibility = [](const Field &f, bool hidden) {
        f.edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
        f.toggle->setText(ZarnKitIcons::glyph(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off")));
        const QString tip = hidden ? keyText("show_password", "Şifreyi göster") : keyText("hide_password", "Şifreyi gizle");
        f.toggle->setToolTip(tip);
        f.toggle->setAccessibleName(tip);
    };
    // makeField() gives the eye neither icon nor tooltip; these first calls supply them.
    applyVisibility(pass, *passwordHidden);
    applyVisibility(confirm, *confirmHidden);
    connect(pass.toggle, &QToolButton::clicked, card, [pass, passwordHidden, applyVisibility] {
        *passwordHidden = !*passwordHidden;
        applyVisibility(pass, *passwordHidden);
    });
    connect(confirm.toggle, &QToolButton::clicked, card, [confirm, confirmHidden, applyVisibility] {
        *confirmHidden = !*confirmHidden;
        applyVisibility(confirm, *confirmHidden);
    });

    // The consent box, its sentence beside it (wrapping in every language; a click on it
    // ticks the box too) and under it the two documents it refers to, as links.
    auto *terms = new QCheckBox(card);
    terms->setObjectName(QStringLiteral("reg-terms-checkbox"));
    terms->setAccessibleName(keyT("terms_label"));
    // Set before the signal is connected, so restoring the tick is not sent back to the controller
    // as a choice by the user.
    terms->setChecked(m_controller->termsAccepted());
    connect(terms, &QCheckBox::toggled, m_controller, &Ctl::setTermsAccepted);
    auto *termsRow = new QHBoxLayout;
    termsRow->addWidget(terms, 0, Qt::AlignTop);
    // The click goes through the box itself, so both ways of ticking reach the controller by the
    // same signal.
    auto *termsText = new ZarnClickableLabel(keyT("terms_label"), [terms] { terms->toggle(); }, card);
    termsText->setObjectName(QStringLiteral("reg-terms-text"));
    termsText->setWordWrap(true);
    termsRow->addWidget(termsText, 1);
    layout->addLayout(termsRow);
    auto *documents = new QLabel(card);
    documents->setObjectName(QStringLiteral("reg-terms-links"));
    documents->setTextFormat(Qt::RichText);
    documents->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The titles are escaped because the label reads rich text, and a "<" or "&" in a translation
    // would otherwise be taken as markup. The targets "terms" and "privacy" are only words that
    // the handler below compares; QLabel hands them over instead of opening them.
    documents->setText(QStringLiteral("<a href=\"terms\" style=\"color:%1\">%2</a> &nbsp;·&nbsp; <a href=\"privacy\" style=\"color:%1\">%3</a>")
                           .arg(colorName(ZarnKitStyle::kCyan), zarnTr(QStringLiteral("Kullanım Koşulları")).toHtmlEscaped(),
                                zarnTr(QStringLiteral("Gizlilik Politikası")).toHtmlEscaped()));
    connect(documents, &QLabel::linkActivated, this, [this](const QString &which) { openTermsDocument(which == QLatin1String("privacy")); });
    layout->addWidget(documents);

    // Created without a callback; the refresh supplies one whenever the controller is idle.
    auto *continueButton = new ZarnGlowButton(keyText("btn_continue", "DEVAM ET"), QStringLiteral("arrow_forward"), {}, 52, card);
    continueButton->setObjectName(QStringLiteral("reg-step1-continue-button"));
    auto *readiness = new QGraphicsOpacityEffect(continueButton);
    // The button now owns this effect, and the refresh keeps a plain pointer to it. Giving the
    // button another effect would delete this one and leave that pointer dangling.
    continueButton->setGraphicsEffect(readiness);
    layout->addWidget(continueButton);
    // Enter goes from field to field; the last one submits (the button then says
    // what is missing, a box not ticked for one).
    connect(name.edit, &QLineEdit::returnPressed, pass.edit, [p = pass.edit] { p->setFocus(Qt::TabFocusReason); });
    // With the Tab reason QLineEdit selects its whole text, just as when the user arrives by Tab.
    connect(pass.edit, &QLineEdit::returnPressed, confirm.edit, [c = confirm.edit] { c->setFocus(Qt::TabFocusReason); });
    connect(confirm.edit, &QLineEdit::returnPressed, m_controller, &Ctl::submitStep1);

    m_refreshCard = [this, name, pass, confirm, checking, offline, error, availableLine, retry, meter, meterSegments, meterLabel,
                     rules, ruleIcons, ruleTexts, confirmLine, terms, continueButton, readiness] {
        const Ctl &c = *m_controller;
        const State us = c.usernameState();
        styleFrame(name.frame, us);
        // The tick asks the controller separately from the border, so the two can differ for the
        // username. The password fields take both from the one state.
        showIcons(name, c.usernameValidIcon(), us == State::invalid);
        // All four rows are hidden before one is shown, so a change from "checking" to "available"
        // cannot leave both visible. Only the available row uses the success look.
        checking->hide();
        offline->hide();
        error->hide();
        availableLine->hide();
        retry->setVisible(c.usernameLine() == Ctl::UsernameLine::offline);
        const QString lineText = zarnTr(c.usernameLineText());
        switch (c.usernameLine()) {
        case Ctl::UsernameLine::checking: checking->showLine(lineText, false); break;
        case Ctl::UsernameLine::offline: offline->showLine(lineText, false); break;
        case Ctl::UsernameLine::problem: error->showLine(lineText, false); break;
        case Ctl::UsernameLine::available: availableLine->showLine(lineText, true); break;
        case Ctl::UsernameLine::none: break;
        }

        const State ps = c.passwordState();
        styleFrame(pass.frame, ps);
        showIcons(pass, ps == State::valid, ps == State::invalid);
        const bool details = c.passwordDetailsShown();
        // An empty password has no strength to show, so the meter stays hidden even while the
        // rules are listed.
        meter->setVisible(details && !c.password().isEmpty());
        const int score = c.strengthScore();
        const QColor color = scoreColor(score);
        // Score 2 colours the first two segments amber and leaves the other two border blue; score
        // 0 lights none.
        for (int i = 0; i < meterSegments.size(); ++i)
            meterSegments[i]->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 2px; }")
                                                .arg(i < score ? color.name() : colorName(ZarnKitStyle::kBorderBlue)));
        static const char *const kScoreKeys[] = {"pwd_strength_0", "pwd_strength_1", "pwd_strength_2", "pwd_strength_3",
                                                 "pwd_strength_4"};
        static const char *const kScoreTexts[] = {"Çok Zayıf", "Zayıf", "Orta", "Güçlü", "Çok Güçlü"};
        // The score is used directly as an index, so it must stay within 0 to 4. Another level
        // needs an entry in both arrays and a look at scoreColor().
        meterLabel->setText(keyText(kScoreKeys[score], kScoreTexts[score]));
        meterLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name()));
        rules->setVisible(details);
        const auto statuses = ZarnRegistrationFieldValidator::evaluatePasswordRules(c.password());
        for (int i = 0; i < statuses.size() && i < ruleTexts.size(); ++i) {
            const bool ok = statuses[i].fulfilled;
            const QString rc = colorName(ok ? kGreen : kRed);
            ruleIcons[i]->setText(ZarnKitIcons::glyph(ok ? QStringLiteral("check_circle") : QStringLiteral("cancel")));
            ruleIcons[i]->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(rc));
            // A rule's character range reads left to right in a right-to-left sentence.
            ruleTexts[i]->setText(zarnLtrBrackets(ZarnLocale::instance().text(statuses[i].key, QString())));
            ruleTexts[i]->setProperty("fulfilled", ok);
        }

        const State cs = c.confirmState();
        styleFrame(confirm.frame, cs);
        showIcons(confirm, cs == State::valid, cs == State::invalid);
        switch (c.confirmLine()) {
        case Ctl::ConfirmLine::waitForMain: confirmLine->showLine(keyT("pwd_confirm_wait_main"), false); break;
        case Ctl::ConfirmLine::mismatch: confirmLine->showLine(keyT("pwd_match_fail"), false); break;
        case Ctl::ConfirmLine::match: confirmLine->showLine(keyT("pwd_match_ok"), true); break;
        case Ctl::ConfirmLine::none: confirmLine->hide(); break;
        }
        // Setting the box emits toggled, which hands the controller the value it already holds.
        if (terms->isChecked() != c.termsAccepted())
            terms->setChecked(c.termsAccepted());
        const bool idle = !c.busy();
        // Read-only rather than disabled, so the field keeps the focus while the controller works.
        name.edit->setReadOnly(!idle);
        // Without a callback a second tap during running work cannot submit again. When idle, a
        // tap submits even if the step is not ready, so the controller can answer with what is
        // missing.
        continueButton->setOnTap(idle ? ZarnKitButton::Callback([this] { m_controller->submitStep1(); }) : nullptr);
        readiness->setOpacity(c.step1Ready() ? 1.0 : kNotReadyOpacity);
        continueButton->setProperty("ready", c.step1Ready());
    };
    return card;
}

} // namespace zarn
