/*
 * Builds the send form's widgets once and keeps them in step with the form controller, which holds
 * the state. Edits go from a widget to the controller; its changed signal brings them back through
 * refresh(), which writes texts, visibility and the button's handler in place. Fixed captions are
 * made empty and listed with their source text, so retranslate() can fill them at the start and
 * after a language change, then ends in refresh() for the rest. The QR scanner runs as a detached
 * coroutine that hands its result to the controller, not to the widgets.
 */
#include "home/ui/send_tab.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/icon_badge.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "frame/ui/navigator.h"
#include "home/send_form_controller.h"
#include "home/ui/home.h"
#include "wallet/ui/send_qr_scanner_page.h"

#include <QCheckBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace zarn {

namespace {

// kOrange marks the network, own-address and clipboard warnings; kAmber marks the notice about
// missing funds.
const QString kOrange = QStringLiteral("color: #FB923C;");
const QString kAmber = QStringLiteral("color: #FBBF24;");

// The label has no parent yet; the layout it is added to gives it one. It wraps by default, so
// callers that need a single line switch that off afterwards.
QLabel *label(const QString &text, const QString &name = {}, const QString &style = {})
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    if (!name.isEmpty())
        l->setObjectName(name);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// Takes a label that fixedText() made, so the step's name is translated with the other captions.
// The wrapping and style set here replace the ones the label came with. Which step is current is
// settled at build time and does not change later.
QWidget *step(const QString &number, QLabel *name, bool current)
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *badge = new QLabel(number);
    badge->setAlignment(Qt::AlignCenter);
    // Half of 26 is the 13px radius in the sheet, which makes the badge a circle.
    badge->setFixedSize(26, 26);
    badge->setStyleSheet(current ? QStringLiteral("background: #22D3EE; color: #04111F; border-radius: 13px; font-weight: 800;")
                                 : QStringLiteral("background: #15294A; color: #8FA3BF; border-radius: 13px; font-weight: 700;"));
    row->addWidget(badge);
    name->setWordWrap(false);
    name->setStyleSheet(current ? QStringLiteral("color: #E6F1FF; font-weight: 700;") : QStringLiteral("color: #8FA3BF;"));
    row->addWidget(name);
    return w;
}

// The title with the steps beside it, or under it when the line is too short for both.
class StepsHeader final : public QWidget {
public:
    StepsHeader()
    {
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(18);
    }
    void set(QWidget *title, QWidget *steps)
    {
        m_title = title;
        m_steps = steps;
        m_layout->addWidget(title);
        m_layout->addWidget(steps);
        // The stretch takes the spare room, so title and steps stay together at the start of the
        // line instead of spreading apart.
        m_layout->addStretch(1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange();
    }
    bool event(QEvent *event) override
    {
        // A translation changes the widths.
        if (event->type() == QEvent::LayoutRequest)
            arrange();
        return QWidget::event(event);
    }

private:
    void arrange()
    {
        // Events can arrive before set() has handed over the two widgets.
        if (!m_title || !m_steps)
            return;
        const bool fits = m_title->sizeHint().width() + m_layout->spacing() + m_steps->sizeHint().width() <= width();
        const auto direction = fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (m_layout->direction() != direction) {
            m_layout->setDirection(direction);
            m_layout->setSpacing(fits ? 18 : 6);
            m_layout->setAlignment(m_steps, fits ? Qt::AlignVCenter : Qt::AlignLeft);
        }
    }

    QBoxLayout *m_layout = nullptr;
    QWidget *m_title = nullptr;
    QWidget *m_steps = nullptr;
};

// Scanner result into the form; a closed page, or a form that went away, changes nothing.
QCoro::Task<void> scanIntoForm(QPointer<ZarnSendFormController> form, QPointer<ZarnNavigator> nav, QString coin, QString network,
                               QStringList recent)
{
    // Both are guarded pointers, since the form or the navigator may be gone by the time this runs
    // or resumes.
    if (!form || !nav)
        co_return;
    auto *page = new ZarnSendQrScannerPage(coin, network, recent);
    // Shared between the page's handler and this coroutine, so the result can still be read after
    // the page is destroyed. It stays empty when the user cancels.
    auto result = std::make_shared<std::optional<ZarnSendQrScanResult>>();
    QPointer<QWidget> shown = page;
    // Pops only while the scanner is still the top page. A second signal, or one that comes after
    // the page was left another way, would otherwise close whatever page lies beneath.
    auto leave = [nav, shown] {
        if (nav && shown && nav->top() == shown)
            nav->pop();
    };
    QObject::connect(page, &ZarnSendQrScannerPage::resultReady, page, [result, leave](const ZarnSendQrScanResult &r) {
        *result = r;
        // The result has to be stored before leaving: the pop ends the wait below, and the code
        // after it reads the result.
        leave();
    });
    QObject::connect(page, &ZarnSendQrScannerPage::cancelled, page, leave);
    auto wait = nav->pushAndWait(page);
    co_await std::move(wait);
    // The form is checked again because it may have been destroyed while the scanner was open.
    if (form && *result)
        form->applyQrResult(**result);
}

} // namespace

ZarnSendTab::ZarnSendTab(ZarnHome &home, ZarnSendFormController &form, QWidget *parent) : QWidget(parent), m_home(home), m_form(form)
{
    setObjectName(QStringLiteral("send-tab"));
    // Default text colour for the whole tab; a label with a colour sheet of its own overrides it.
    setStyleSheet(QStringLiteral("QLabel, QCheckBox { color: #E6F1FF; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildHeader());
    layout->addWidget(buildPanel());
    layout->addStretch();
    connect(&m_form, &ZarnSendFormController::changed, this, &ZarnSendTab::refresh);
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnSendTab::retranslate);
    // Has to come after both build calls: it writes to the checkbox, the amount field and the
    // network list, and its closing refresh() touches nearly all the other members.
    retranslate();
}

// The label starts empty and gets its text from retranslate(). The list keeps plain pointers and
// drops no entry, so a label made here must live as long as the tab. Texts that depend on the
// form's state use label() instead and are written by refresh().
QLabel *ZarnSendTab::fixedText(const QString &source, const QString &name, const QString &style)
{
    QLabel *l = label(QString(), name, style);
    m_fixedTexts.emplace_back(l, source);
    return l;
}

void ZarnSendTab::retranslate()
{
    for (const auto &[l, source] : m_fixedTexts)
        l->setText(zarnTr(source));
    m_confirmed->setText(zarnTr(QStringLiteral("Alıcı adresini ve ağı kontrol ettim.")));
    // The hint is written as the language writes an amount; the field reads either form.
    m_amount->setPlaceholderText(zarnNumber(0, 2));
    // Only the visible names change. The item data keeps the network's symbol, which refresh()
    // searches for and chooseNetwork() receives.
    for (int i = 0; i < m_network->count(); ++i)
        m_network->setItemText(i, zarnTr(ZarnSendFlow::networkLabel(m_network->itemData(i).toString())));
    // Texts that refresh() translates or takes from the form are not in the list, so they are
    // written again here for the new language.
    refresh();
}

QWidget *ZarnSendTab::buildHeader()
{
    // The title and its steps on one line while they fit (the steps under it otherwise),
    // in a slim card: on a short window the form starts high enough for its fields to
    // show without scrolling.
    auto *body = new StepsHeader;
    auto *title = fixedText(QStringLiteral("Para Gönder"), QStringLiteral("send-title"));
    // Unwrapped, the title's size hint is its full one-line width, which StepsHeader needs to
    // judge whether the steps fit beside it.
    title->setWordWrap(false);
    title->setFont(ZarnKitStyle::textFont(22, 800));
    auto *steps = new QWidget;
    steps->setObjectName(QStringLiteral("send-steps"));
    auto *row = new QHBoxLayout(steps);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    row->addWidget(step(QStringLiteral("1"), fixedText(QStringLiteral("Bilgileri Gir")), true));
    row->addWidget(step(QStringLiteral("2"), fixedText(QStringLiteral("İncele")), false));
    row->addWidget(step(QStringLiteral("3"), fixedText(QStringLiteral("Onayla")), false));
    body->set(title, steps);
    ZarnGlassCard::Options slim;
    slim.inner = {16, 10, 16, 10};
    slim.outer = {0, 0, 0, 8};
    slim.wave = false;
    auto *card = new ZarnGlassCard(body, slim);
    card->setObjectName(QStringLiteral("send-steps-card"));
    return card;
}

// Lines that depend on the form's state, such as warnings and errors, are created here in their
// place on screen; refresh() then only shows or hides them. A new line of that kind needs its
// widget here and its visibility there.
QWidget *ZarnSendTab::buildPanel()
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->addWidget(new ZarnIconBadge(QStringLiteral("send"), 34, QColor(ZarnKitStyle::kCyan)));
    QLabel *heading = fixedText(QStringLiteral("Test ağında gönder"), QStringLiteral("send-panel-title"));
    heading->setWordWrap(false);
    heading->setFont(ZarnKitStyle::textFont(16, 700));
    head->addWidget(heading, 1);
    v->addLayout(head);

    v->addWidget(fixedText(QStringLiteral("Coin")));
    m_coin = new QComboBox;
    m_coin->setObjectName(QStringLiteral("send-coin-selector"));
    for (const QString &symbol : ZarnSendFormController::coinSymbols())
        m_coin->addItem(symbol, symbol);
    // Connected after the items are added: the first item added to an empty combo box becomes
    // current and emits this signal, which would make a choice in the form while the tab is still
    // being built.
    connect(m_coin, &QComboBox::currentIndexChanged, this, [this](int i) { m_form.chooseCoin(m_coin->itemData(i).toString()); });
    v->addWidget(m_coin);

    m_spendable = label(QString(), QStringLiteral("send-spendable-balance-text"));
    v->addWidget(m_spendable);
    m_localCaption = label(QString(), QStringLiteral("send-local-demo-balance-caption"), QStringLiteral("color: #8FA3BF;"));
    v->addWidget(m_localCaption);
    m_zeroFunding = fixedText(QStringLiteral("Testnet zincir bakiyeniz 0 ZARN. Transfer için yetkili Testnet hazinesinden "
                                             "(zarn1kw6privlab000000000000000000001) imzalı zincir üstü fonlama gereklidir."),
                              QStringLiteral("send-zero-onchain-funding-notice"), kAmber);
    v->addWidget(m_zeroFunding);

    v->addWidget(fixedText(QStringLiteral("Seçilen ağ")));
    m_network = new QComboBox;
    m_network->setObjectName(QStringLiteral("send-network-selector"));
    for (const auto &[symbol, networkLabel] : ZarnSendFormController::networks())
        m_network->addItem(networkLabel, symbol);
    // Connected after filling, for the same reason as the coin list.
    connect(m_network, &QComboBox::currentIndexChanged, this, [this](int i) { m_form.chooseNetwork(m_network->itemData(i).toString()); });
    v->addWidget(m_network);
    m_usdtWarning = fixedText(QStringLiteral("USDT ağları birbirinden ayrıdır. Ağ kimliği doğrulanmadan gönderim yapılmaz."),
                              QStringLiteral("send-usdt-network-warning"), kOrange);
    v->addWidget(m_usdtWarning);
    m_mismatch = fixedText(QStringLiteral("UYARI: Coin ve ağ farklı! Yanlış ağ varlık kaybına yol açabilir."),
                           QStringLiteral("send-network-mismatch-warning"), kOrange);
    v->addWidget(m_mismatch);

    v->addWidget(fixedText(QStringLiteral("Alıcı adresi")));
    m_recipient = new QLineEdit;
    m_recipient->setObjectName(QStringLiteral("send-recipient-field"));
    connect(m_recipient, &QLineEdit::textChanged, this, [this](const QString &t) { m_form.setRecipient(t); });
    // Enter goes straight to submit(), whatever state the button is in; the form decides what
    // comes of it.
    connect(m_recipient, &QLineEdit::returnPressed, this, [this] { m_form.submit(); });
    v->addWidget(m_recipient);
    m_recipientError = label(QString(), QStringLiteral("send-recipient-error"), QStringLiteral("color: #F87171;"));
    v->addWidget(m_recipientError);
    m_ownAddress = label(QString(), QStringLiteral("send-recipient-own-address"), kOrange);
    v->addWidget(m_ownAddress);

    auto *sources = new QHBoxLayout;
    auto *qr = new ZarnGlassButton(QStringLiteral("QR Okut"), QStringLiteral("qr_code_scanner"), [this] { openQrScanner(); });
    qr->setObjectName(QStringLiteral("send-qr-button"));
    sources->addWidget(qr);
    auto *paste = new ZarnGlassButton(QStringLiteral("Yapıştır"), QStringLiteral("content_paste"), [this] { m_form.paste(); });
    paste->setObjectName(QStringLiteral("send-paste-button"));
    sources->addWidget(paste);
    v->addLayout(sources);
    m_clipboardWarning = label(QString(), QStringLiteral("send-clipboard-warning"), kOrange);
    v->addWidget(m_clipboardWarning);

    m_amountLabel = label(QString(), QStringLiteral("send-amount-label"));
    v->addWidget(m_amountLabel);
    auto *amountRow = new QHBoxLayout;
    m_amount = new QLineEdit;
    m_amount->setObjectName(QStringLiteral("send-amount-field"));
    // This only steers on-screen keyboards and rejects nothing. The text reaches the form as
    // typed, and amountError() reports what is wrong with it.
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(m_amount, &QLineEdit::textChanged, this, [this](const QString &t) { m_form.setAmount(t); });
    connect(m_amount, &QLineEdit::returnPressed, this, [this] { m_form.submit(); });
    amountRow->addWidget(m_amount, 1);
    auto *max = new ZarnGlassButton(QStringLiteral("Maks."), {}, [this] { m_form.fillMax(); });
    max->setObjectName(QStringLiteral("send-max-button"));
    amountRow->addWidget(max);
    v->addLayout(amountRow);
    m_amountError = label(QString(), QStringLiteral("send-amount-error"), QStringLiteral("color: #F87171;"));
    m_amountError->hide();
    v->addWidget(m_amountError);

    auto *feeBox = new QWidget;
    feeBox->setObjectName(QStringLiteral("send-fee-box"));
    feeBox->setAttribute(Qt::WA_StyledBackground, true);
    // The name in the selector limits the background to the box; a bare rule would also apply to
    // the labels inside it.
    feeBox->setStyleSheet(QStringLiteral("QWidget#send-fee-box { background: rgba(21, 41, 74, 0.6); border-radius: 12px; }"));
    auto *fees = new QVBoxLayout(feeBox);
    // The caption is a fixed text, translated by retranslate(), while the value label stays with
    // the caller, to be filled by refresh().
    auto addRow = [this, fees](const QString &title, QLabel *value) {
        auto *row = new QHBoxLayout;
        QLabel *name = fixedText(title, {}, QStringLiteral("color: #8FA3BF;"));
        name->setWordWrap(false);
        row->addWidget(name);
        row->addStretch();
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value);
        fees->addLayout(row);
    };
    m_fee = label(QString(), QStringLiteral("send-fee-value"));
    m_fee->setWordWrap(false);
    addRow(QStringLiteral("Ağ işlem ücreti"), m_fee);
    m_total = label(QString(), QStringLiteral("send-total-value"));
    m_total->setWordWrap(false);
    addRow(QStringLiteral("Toplam tutar"), m_total);
    v->addWidget(feeBox);

    m_confirmed = new QCheckBox;
    m_confirmed->setObjectName(QStringLiteral("send-recipient-confirmed-checkbox"));
    // toggled also fires on a change made in code, which is why refresh() blocks it when it copies
    // the form's state back.
    connect(m_confirmed, &QCheckBox::toggled, this, [this](bool on) { m_form.setRecipientConfirmed(on); });
    v->addWidget(m_confirmed);

    // No tap handler yet; refresh() sets or clears it as the form allows.
    m_continue = new ZarnGlowButton(QStringLiteral("Devam Et"), QStringLiteral("arrow_forward"));
    m_continue->setObjectName(QStringLiteral("send-continue-button"));
    v->addWidget(m_continue);
    // While a signed transfer awaits the chain's answer the form is held: say so, and show
    // that something is under way.
    m_progress = new QWidget;
    m_progress->setObjectName(QStringLiteral("send-progress"));
    auto *progressColumn = new QVBoxLayout(m_progress);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    m_progressText = label(QString(), QStringLiteral("send-progress-text"), QStringLiteral("color: #22D3EE;"));
    progressColumn->addWidget(m_progressText);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("send-progress-bar"));
    // Equal minimum and maximum of 0 turn the bar into a busy indicator, as the chain's answer has
    // no measurable progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    progressColumn->addWidget(bar);
    m_progress->setVisible(false);
    v->addWidget(m_progress);

    auto *card = new ZarnGlassCard(body);
    card->setObjectName(QStringLiteral("send-demo-panel"));
    return card;
}

// Copies the form's state into the widgets. Signals are blocked around each write to an input,
// since the change would otherwise run back into the form as if the user had made it, from inside
// the form's own changed signal.
void ZarnSendTab::refresh()
{
    {
        const QSignalBlocker block(m_coin);
        // A coin that is not in the list gives index -1, which leaves the box without a selection.
        m_coin->setCurrentIndex(m_coin->findData(m_form.coin()));
    }
    {
        const QSignalBlocker block(m_network);
        m_network->setCurrentIndex(m_network->findData(m_form.network()));
    }
    m_spendable->setText(m_form.spendableText());
    // An absent value both clears and hides the line, so no old text remains; the other optional
    // notices below follow the same pattern.
    const std::optional<QString> caption = m_form.localDemoCaption();
    m_localCaption->setText(caption.value_or(QString()));
    m_localCaption->setVisible(caption.has_value());
    m_zeroFunding->setVisible(m_form.zeroFundingNoticeShown());
    m_usdtWarning->setVisible(m_form.usdtWarningShown());
    m_mismatch->setVisible(m_form.networkMismatchShown());
    // Written only when it differs. While the user types, the field already holds the form's text,
    // and setText() would send the cursor to the end and clear the undo history.
    if (m_recipient->text() != m_form.recipient()) {
        const QSignalBlocker block(m_recipient);
        m_recipient->setText(m_form.recipient());
    }
    const std::optional<QString> error = m_form.recipientError();
    // The recipient error arrives as a source text and is translated here; the amount error
    // further down is shown just as the form gives it.
    m_recipientError->setText(error ? zarnTr(*error) : QString());
    m_recipientError->setVisible(error.has_value());
    const std::optional<QString> own = m_form.ownAddressNotice();
    m_ownAddress->setText(own.value_or(QString()));
    m_ownAddress->setVisible(own.has_value());
    // The warning is shown as it stands.
    m_clipboardWarning->setText(m_form.clipboardWarning());
    m_clipboardWarning->setVisible(!m_form.clipboardWarning().isEmpty());
    m_amountLabel->setText(m_form.amountLabel());
    // Same guard as for the recipient: an unneeded write would move the cursor during typing.
    if (m_amount->text() != m_form.amount()) {
        const QSignalBlocker block(m_amount);
        m_amount->setText(m_form.amount());
    }
    const std::optional<QString> amountError = m_form.amountError();
    m_amountError->setText(amountError.value_or(QString()));
    m_amountError->setVisible(amountError.has_value());
    m_fee->setText(m_form.feeText());
    m_total->setText(m_form.totalText());
    if (m_confirmed->isChecked() != m_form.recipientConfirmed()) {
        const QSignalBlocker block(m_confirmed);
        m_confirmed->setChecked(m_form.recipientConfirmed());
    }
    if (m_form.continueEnabled())
        m_continue->setOnTap([this] { m_form.submit(); });
    else
        m_continue->setOnTap({});
    // A booked send empties the form and leaves "Devam Et" off: the keyboard that waited
    // for it goes to the recipient, where the next send starts.
    const bool inFlight = m_form.transferInFlight();
    m_progressText->setText(inFlight ? zarnTr(QStringLiteral("İmzalı transfer zincire gönderiliyor, yanıtı bekleniyor…")) : QString());
    m_progress->setVisible(inFlight);
    // Separate from inFlight: that one drives the progress display, this one the focus. Focus
    // moves only on the refresh where sending goes from true to false, so later refreshes do not
    // pull it away from another field.
    const bool sending = m_form.sending();
    if (m_wasSending && !sending && !m_continue->isEnabled() && zarnFocusAwaited() == m_continue && m_recipient->isVisible())
        m_recipient->setFocus(Qt::OtherFocusReason);
    // Stored last, because the test above needs the value from the previous refresh.
    m_wasSending = sending;
}

void ZarnSendTab::openQrScanner()
{
    // The coroutine gets guarded pointers and the form's values as they are at the tap, and
    // nothing of the tab itself, so it can outlast the tab. A coin or network changed afterwards
    // does not reach the open scanner.
    zarnStartDetached(scanIntoForm(QPointer<ZarnSendFormController>(&m_form), QPointer<ZarnNavigator>(m_home.navigator()), m_form.coin(),
                                   m_form.network(), m_form.recentRecipients()),
                      QStringLiteral("send.qr"));
}

} // namespace zarn
