/*
 * Builds a password field with a show/hide button, a Caps Lock warning and an optional checklist
 * of password rules. Each text change re-evaluates the checklist, which slides open with the first
 * character and shut when the field is empty again. The Caps Lock state is re-read on key events,
 * through a filter on the field and one on the whole application that is installed only while the
 * widget is shown. The constructor creates the child widgets first and then runs the same update
 * methods that later events use, so those methods also set the initial look.
 */
#include "accounts/ui/password_entry.h"

#include "accounts/session/password_policy.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/zarn_tr.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarn {
namespace {

// These are narrow strings holding UTF-8, so they go through QString::fromUtf8 before they reach a
// label.
constexpr char kCheckMet[] = "\u2714";   // check mark
constexpr char kCheckUnmet[] = "\u25CB"; // empty circle

} // namespace

// A null capsLock falls back to the shared state object. The widget holds a shared pointer, so the
// state lives at least as long as the widget.
PasswordEntry::PasswordEntry(Options options, QWidget *parent, std::shared_ptr<CapsLockState> capsLock)
    : QWidget(parent), m_options(std::move(options)), m_capsLock(capsLock ? std::move(capsLock) : CapsLockState::shared())
{
    setObjectName(QStringLiteral("password-entry"));
    setAccessibleName(QStringLiteral("ZARN Password Entry"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_label = new QLabel(m_options.label, this);
    m_label->setObjectName(QStringLiteral("password-label"));
    m_label->setVisible(m_options.showLabel);
    column->addWidget(m_label);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("password-input"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;")); // "•"
    m_edit->setPlaceholderText(m_options.hint);
    // No completion, no input-method suggestions: nothing keeps the typed secret.
    m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    row->addWidget(m_edit, 1);

    m_capsIcon = new QLabel(QStringLiteral("\u21EA"), this);
    m_capsIcon->setObjectName(QStringLiteral("password-caps-lock-icon"));
    m_capsIcon->setToolTip(zarnTr(QStringLiteral("Caps Lock açık")));
    m_capsIcon->setVisible(false);
    row->addWidget(m_capsIcon);

    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("password-visibility-toggle"));
    m_toggle->setAutoRaise(true);
    // Off the Tab order: Tab goes from the password to the next field, never to the eye.
    m_toggle->setFocusPolicy(Qt::NoFocus);
    m_toggle->setCursor(Qt::PointingHandCursor);
    // This must test the same condition as toggleShown(), which picks either icon-font glyphs or
    // plain characters; an ordinary font could not draw the former.
    if (ZarnKitIcons::available())
        m_toggle->setFont(ZarnKitIcons::font(18));
    row->addWidget(m_toggle);
    column->addLayout(row);

    m_capsLine = new QLabel(zarnTr(QStringLiteral("Caps Lock açık")), this);
    m_capsLine->setObjectName(QStringLiteral("password-caps-lock-warning"));
    m_capsLine->setStyleSheet(QStringLiteral("color: #FF9800; font-size: 12pt;"));
    m_capsLine->setVisible(false);
    column->addWidget(m_capsLine);

    if (m_options.showRules) {
        m_rules = new QFrame(this);
        m_rules->setObjectName(QStringLiteral("password-rules"));
        m_rules->setFrameShape(QFrame::StyledPanel);
        auto *rules = new QVBoxLayout(m_rules);
        for (int i = 0; i < kRuleCount; ++i) {
            auto *line = new QHBoxLayout;
            m_ruleIcons[i] = new QLabel(QString::fromUtf8(kCheckUnmet), m_rules);
            m_ruleIcons[i]->setObjectName(QStringLiteral("password-rule-icon-%1").arg(i));
            m_ruleLabels[i] = new QLabel(zarnTr(ruleText(i)), m_rules);
            m_ruleLabels[i]->setObjectName(QStringLiteral("password-rule-%1").arg(i));
            line->addWidget(m_ruleIcons[i]);
            line->addWidget(m_ruleLabels[i], 1);
            rules->addLayout(line);
        }
        // The checklist starts collapsed by height and also hidden, because a visible frame of
        // height 0 would still cost the column its 4 px spacing.
        m_rules->setMaximumHeight(0);
        m_rules->setVisible(false);
        m_rulesAnimation = new QPropertyAnimation(m_rules, "maximumHeight", this);
        m_rulesAnimation->setDuration(230);
        // The frame may be hidden only once the closing slide has ended. The flag is checked
        // because the same signal also ends an opening slide, after which the frame must stay
        // visible.
        connect(m_rulesAnimation, &QPropertyAnimation::finished, this, [this] {
            if (!m_rulesOpen)
                m_rules->setVisible(false);
        });
        column->addWidget(m_rules);
    }

    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        updateRules();
        update();
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (m_options.onSubmit)
            m_options.onSubmit();
    });
    connect(m_toggle, &QToolButton::clicked, this, &PasswordEntry::toggleShown);
    m_edit->installEventFilter(this);

    m_shown = true; // flipped to hidden by the first toggle below
    toggleShown();
    refreshCapsLock();
    updateRules();
}

// Covers a widget destroyed without a preceding hide event. qApp is null once the application
// object is gone, so it is tested first.
PasswordEntry::~PasswordEntry()
{
    if (m_filterInstalled && qApp)
        qApp->removeEventFilter(this);
}

QString PasswordEntry::text() const { return m_edit->text(); }

void PasswordEntry::toggleShown()
{
    m_shown = !m_shown;
    m_edit->setEchoMode(m_shown ? QLineEdit::Normal : QLineEdit::Password);
    // The icon shows the action the button performs.
    // The same eye as on the register screen; plain glyphs if the icon font is missing.
    if (ZarnKitIcons::available())
        m_toggle->setText(ZarnKitIcons::glyph(m_shown ? QStringLiteral("visibility_off") : QStringLiteral("visibility")));
    else
        m_toggle->setText(m_shown ? QStringLiteral("\u25CE") : QStringLiteral("\u25C9"));
    m_toggle->setToolTip(zarnTr(m_shown ? QStringLiteral("Şifreyi gizle") : QStringLiteral("Şifreyi göster")));
    // Spoken as what it does, not as the icon's private code point.
    m_toggle->setAccessibleName(m_toggle->toolTip());
}

// Returns early when neither the state nor the warning needs a change, which matters because this
// can run several times for one key. isHidden() is used rather than isVisible(), since it reports
// the label's own flag even while a parent is not on screen.
void PasswordEntry::refreshCapsLock()
{
    const bool on = m_capsLock && m_capsLock->isOn();
    if (on == m_capsOn && m_capsLine->isHidden() == !on)
        return;
    m_capsOn = on;
    updateCapsWidgets();
}

void PasswordEntry::updateCapsWidgets()
{
    m_capsIcon->setVisible(m_capsOn);
    m_capsLine->setVisible(m_capsOn);
}

// The index ties this text to the test in ruleMet() and to the icon and label arrays, so a new
// rule needs a case in both switches and a higher kRuleCount.
QString PasswordEntry::ruleText(int index)
{
    switch (index) {
    case 0: return QStringLiteral("En az 8 karakter");
    case 1: return QStringLiteral("En az bir büyük harf");
    case 2: return QStringLiteral("En az bir küçük harf");
    case 3: return QStringLiteral("En az bir rakam");
    case 4: return QStringLiteral("En az bir özel işaret");
    default: return {};
    }
}

bool PasswordEntry::ruleMet(int index, const QString &password)
{
    switch (index) {
    case 0: return PasswordPolicy::hasMinimumLength(password);
    case 1: return PasswordPolicy::hasUpper(password);
    case 2: return PasswordPolicy::hasLower(password);
    case 3: return PasswordPolicy::hasDigit(password);
    case 4: return PasswordPolicy::hasSpecial(password);
    default: return false;
    }
}

void PasswordEntry::updateRules()
{
    // The checklist widgets and the animation exist only when showRules was set, yet this method
    // runs for every text change.
    if (!m_rules)
        return;
    const QString password = m_edit->text();
    const bool open = !password.isEmpty();
    for (int i = 0; i < kRuleCount; ++i) {
        const bool met = ruleMet(i, password);
        m_ruleIcons[i]->setText(QString::fromUtf8(met ? kCheckMet : kCheckUnmet));
        // The colour comes from the style sheet set below, not from the "met" property; an empty
        // style sheet returns the label to its inherited colour.
        m_ruleIcons[i]->setProperty("met", met);
        m_ruleLabels[i]->setProperty("met", met);
        m_ruleIcons[i]->setStyleSheet(met ? QStringLiteral("color: #2E7D32;") : QString());
        m_ruleLabels[i]->setStyleSheet(met ? QStringLiteral("color: #2E7D32;") : QString());
    }
    // The slide runs only when the text turns from empty to non-empty or back. Typing "a" opens
    // the list; adding "b" updates the marks above and stops here.
    if (open == m_rulesOpen)
        return;
    // Set before the animation starts, because its finished handler reads this flag to decide
    // whether to hide the frame.
    m_rulesOpen = open;
    m_rulesAnimation->stop();
    if (open)
        m_rules->setVisible(true);
    // Starting from the current height lets a slide reverse midway. If the list is closing and has
    // shrunk to 60 px when a character is typed, it grows again from 60 instead of jumping to 0.
    m_rulesAnimation->setStartValue(m_rules->maximumHeight());
    m_rulesAnimation->setEndValue(open ? m_rules->sizeHint().height() : 0);
    m_rulesAnimation->start();
}

// While the widget is shown this sees key events of the whole application, so Caps Lock pressed
// with the focus in another field still updates the warning.
bool PasswordEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        refreshCapsLock();
    return QWidget::eventFilter(watched, event); // never consumes the event
}

void PasswordEntry::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events can repeat without a hide event between them, for example when a minimised
    // window is restored; the flag keeps install and remove paired.
    if (!m_filterInstalled && qApp) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    // Key events were not watched application-wide while the widget was hidden, so the state may
    // have changed since.
    refreshCapsLock();
}

// Removing the application filter here spares hidden widgets from handling every event in the
// program.
void PasswordEntry::hideEvent(QHideEvent *event)
{
    if (m_filterInstalled && qApp) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
    QWidget::hideEvent(event);
}

} // namespace zarn
