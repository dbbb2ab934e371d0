/*
 * Builds the page from which an account signs in to a website by QR link, QR picture or six-digit
 * code, and lists the resulting sessions. The page holds no login state: its buttons call the
 * controller, whose changed signal runs refresh, and refresh reads back what is shown. build
 * creates the widgets that refresh writes to unchecked, so it has to run first. Questions travel
 * the other way: the controller's prompts call askQr or askCode, whose task yields the answer of a
 * modal dialog. shutDown, reached by closing or by destruction, stops the controller, then picture
 * reading, then the dialogs.
 */
#include "mining/ui/qr_website_login_page.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/layout_tools.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/ui/navigator.h"
#include "mining/ui/qr_image_decoder.h"
#include "platform/shown_text.h"
#include "security/ui/trust_approvals_page.h"
#include "signin/ui/vault_gate.h"
#include "wallet/ui/page_style.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace zarn {

namespace {

constexpr int kMaxContentWidth = kZarnReadableWidth;
// Cyan marks the code and ordinary banners, red marks error banners and relay failures, green an
// active session and grey a revoked one.
const QString kCyan = QStringLiteral("#22D3EE");
const QString kRed = QStringLiteral("#EF4444");
const QString kGreen = QStringLiteral("#22C55E");
const QString kGrey = QStringLiteral("#8FA3BF");

// The literals hold Turkish letters outside ASCII, so they are read as UTF-8 before the lookup.
QString tr8(const char *turkish) { return zarnTr(QString::fromUtf8(turkish)); }

// The scale multiplies the point size of the label's own font: 1.15 turns 10 pt into 11.5 pt. It
// needs a font sized in points, since pointSizeF gives -1 for one sized in pixels.
QLabel *heading(const QString &text, QWidget *parent, qreal scale = 1.0)
{
    auto *label = new QLabel(text, parent);
    // Session rows put the website's device label in a heading, so markup in it has to stay
    // literal here too.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setBold(true);
    if (scale != 1.0)
        f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    return label;
}

// Texts that carry outside values (origins, device labels) are never read as rich text.
QLabel *paragraph(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// One arg call fills every %1, so a single colour sets both the text and the border.
QString boxStyle(const QString &color)
{
    return QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 10px; padding: 10px; }").arg(color);
}

ZarnGlassCard *card(QWidget *content, const QString &objectName, QWidget *parent)
{
    return ZarnGlassCard::plain(content, objectName, parent);
}

// Looks for the nearest navigator above the page; the page itself is not tested. Outside any
// navigator it falls back to the vault gate's key. The result can be null, so a caller has to
// check it.
ZarnNavigator *navigatorOf(QWidget *page)
{
    for (QWidget *w = page->parentWidget(); w; w = w->parentWidget())
        if (auto *nav = qobject_cast<ZarnNavigator *>(w))
            return nav;
    return VaultGate::navigationKey().navigator();
}

// A modal question with a no and a yes button; any other way of closing it is a no.
QDialog *questionDialog(QWidget *parent, const QString &objectName, const QString &title, const QStringList &lines,
                        const QString &notice, const QString &noLabel, const QString &noName, const QString &yesLabel,
                        const QString &yesName)
{
    // The dialog is only built here. answerOf opens it and deletes it after the answer; until then
    // the parent owns it.
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    // Not deleted on close: the awaited finished signal arrives queued, and a deleted
    // dialog would drop it.
    dialog->setModal(true);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(440);
    page_style::applyDarkBackground(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(heading(title, dialog, 1.15));
    int i = 0;
    for (const QString &line : lines) {
        auto *l = paragraph(line, dialog);
        // Numbered from 0 in list order: the three lines of the QR question end in -line-0,
        // -line-1 and -line-2.
        l->setObjectName(objectName + QStringLiteral("-line-") + QString::number(i++));
        layout->addWidget(l);
    }
    // An empty notice adds no amber box; the code question passes none.
    if (!notice.isEmpty()) {
        auto *n = paragraph(notice, dialog);
        n->setStyleSheet(boxStyle(QStringLiteral("#F59E0B")));
        layout->addWidget(n);
    }
    // The button callbacks hold a guarded pointer, so one that runs after the dialog is gone does
    // nothing. Both reject and accept end in the finished signal that answerOf awaits.
    QPointer<QDialog> guard(dialog);
    auto *buttons = new QHBoxLayout;
    auto *no = new ZarnGlassButton(noLabel, QStringLiteral("close"), [guard] {
        if (guard)
            guard->reject();
    }, 46, dialog);
    no->setObjectName(noName);
    auto *yes = new ZarnGlowButton(yesLabel, QStringLiteral("check"), [guard] {
        if (guard)
            guard->accept();
    }, 46, dialog);
    yes->setObjectName(yesName);
    buttons->addWidget(no, 1);
    buttons->addWidget(yes, 1);
    layout->addLayout(buttons);
    return dialog;
}

// The picture is decoded on a worker; the UI thread only waits.
QCoro::Task<ZarnQrWebsiteLoginController::ImageOutcome> readQrImage(QString path)
{
    // The path is a by-value parameter because the coroutine goes on after its caller's expression
    // has ended; a reference could dangle by then.
    auto decoding = ZarnQrImageDecoder::decodeFileInBackground(std::move(path));
    const ZarnQrImageDecodeResult result = co_await std::move(decoding);
    // One of the two fields is filled: the text for exactly one decoded QR code, otherwise the
    // failure message. An abandoned read comes back as unreadable and so takes the error branch.
    ZarnQrWebsiteLoginController::ImageOutcome outcome;
    if (result.ok())
        outcome.text = result.text;
    else
        outcome.error = result.message();
    co_return outcome;
}

// Turns a dialog into a yes or no. The task starts running at the call, so the dialog is already
// open when the caller receives the task. A null dialog answers no at once, which the prompts use
// after shutdown.
QCoro::Task<bool> answerOf(QPointer<QDialog> dialog)
{
    if (!dialog)
        co_return false;
    // Unlike exec, open returns without waiting, so the wait for finished is set up before the
    // event loop can deliver a click.
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finished);
    // The dialog is a child of the page and may have been destroyed with it during the wait, hence
    // the second check.
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace

// The controller is a child of the page, so Qt deletes it with the page. Prompts, image reader and
// signal connections are all in place before open is called at the end.
ZarnQrWebsiteLoginPage::ZarnQrWebsiteLoginPage(QString accountId, QString username, ZarnCrossDeviceAccountClient *syncClient,
                                               QWidget *parent)
    : QWidget(parent), m_controller(new ZarnQrWebsiteLoginController(std::move(accountId), std::move(username), syncClient, this))
{
    setObjectName(QStringLiteral("qr-website-login-page"));
    setAccessibleName(QStringLiteral("ZARN QR Website Login Page"));
    page_style::applyDarkBackground(this);
    auto *outer = new QVBoxLayout(this);
    // The bar stays while the content below it is rebuilt.
    auto *bar = new ZarnAppBar(this, QStringLiteral("QR ile Siteye Giriş Yap"));
    QToolButton *approvals = zarnIconButton(this, QStringLiteral("open-zarn-trust-approvals-btn"), tr8("ZARN TRUST Onay İstekleri"),
                                            QStringLiteral("verified_user"), QStringLiteral("✔"));
    connect(approvals, &QToolButton::clicked, this, &ZarnQrWebsiteLoginPage::openTrustApprovals);
    bar->addTrailing(approvals);
    outer->addWidget(bar);
    m_controller->setPrompts([this](ZarnQrWebsiteLoginController::QrPrompt p) { return askQr(std::move(p)); },
                             [this](ZarnQrWebsiteLoginController::CodePrompt p) { return askCode(std::move(p)); });
    m_controller->setImageReader(&readQrImage);
    connect(m_controller, &ZarnQrWebsiteLoginController::changed, this, &ZarnQrWebsiteLoginPage::refresh);
    // These two handlers look up m_qrField when the signal arrives rather than capturing it, so
    // they reach the field of the latest build.
    connect(m_controller, &ZarnQrWebsiteLoginController::qrTextPasted, this, [this](const QString &text) {
        if (m_qrField)
            m_qrField->setText(text);
    });
    connect(m_controller, &ZarnQrWebsiteLoginController::qrTextConsumed, this, [this] {
        if (m_qrField)
            m_qrField->clear();
    });
    // Fixed texts are translated once, as their widgets are made, so a new language needs a full
    // build; refresh alone would leave them in the old one.
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnQrWebsiteLoginPage::build);
    // Comes before open, so that a changed signal finds the widgets refresh writes to.
    build();
    m_controller->open();
}

// A widget that is deleted directly gets no close event, so the shutdown is run here as well. At
// this point the child controller and dialogs still exist; the QWidget destructor deletes them
// afterwards.
ZarnQrWebsiteLoginPage::~ZarnQrWebsiteLoginPage() { shutDown(); }

void ZarnQrWebsiteLoginPage::closeEvent(QCloseEvent *event)
{
    shutDown();
    QWidget::closeEvent(event);
}

void ZarnQrWebsiteLoginPage::shutDown()
{
    // Closing and then destroying the page gets here twice; the second call does nothing. The flag
    // also makes askQr and askCode answer no without opening a dialog.
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The controller first, so an answer from a dialog closed here is dropped.
    m_controller->close();
    // A picture still being read is of no use to a closed page.
    ZarnQrImageDecoder::abandonDecoding();
    // done, rather than a plain delete, emits finished with a rejection, which is the signal
    // answerOf waits for.
    if (m_qrDialog)
        m_qrDialog->done(QDialog::Rejected);
    if (m_codeDialog)
        m_codeDialog->done(QDialog::Rejected);
    if (m_qrField)
        m_qrField->clear();
}

// Replaces everything below the bar, both at construction and after a language change. Each widget
// member refresh uses is assigned anew before the call at the end, so none still points into the
// old content.
void ZarnQrWebsiteLoginPage::build()
{
    // The field is about to go with the old content, so a half-typed link is carried over to the
    // new one. On the first build there is no field and the text is empty.
    const QString typed = m_qrField ? m_qrField->text() : QString();
    if (m_content) {
        // deleteLater takes effect only once control is back in the event loop; without hide the
        // old and new content would share the page until then.
        m_content->hide();
        m_content->deleteLater();
    }
    // The cast holds because the constructor installs a QVBoxLayout before its first build.
    auto *outer = static_cast<QVBoxLayout *>(layout());
    m_content = new QWidget(this);
    outer->addWidget(m_content, 1);
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    QVBoxLayout *column = zarnAddScrollingColumn(contentLayout, m_content, kMaxContentWidth);
    QWidget *inner = column->parentWidget();

    // QR card.
    auto *qr = new QWidget;
    auto *qrLayout = new QVBoxLayout(qr);
    qrLayout->addWidget(heading(tr8("ZARN İnternet Sitesindeki QR Kodu Okutun"), qr));
    qrLayout->addWidget(paragraph(tr8("Tek kullanımlık ve 60 saniyelik ZARN TRUST doğrulaması. Özel anahtar, şifre ve 24 kurtarma "
                                      "kelimesi paylaşılmaz; para transferi yetkisi verilmez."),
                                  qr));
    auto *fallback = new QFrame(qr);
    fallback->setObjectName(QStringLiteral("qr-desktop-camera-fallback"));
    // QLabel derives from QFrame, so a bare QFrame selector would draw the border round the label
    // inside as well. The object name limits it to this box.
    fallback->setStyleSheet(
        QStringLiteral("QFrame#qr-desktop-camera-fallback { border: 1px solid #22D3EE; border-radius: 12px; } QLabel { color: #E6F1FF; }"));
    auto *fallbackLayout = new QVBoxLayout(fallback);
    fallbackLayout->addWidget(paragraph(tr8("Bu cihazda kamera tarayıcı yok. İnternet sitesindeki QR bağlantısını panodan "
                                            "yapıştırabilir, QR görüntü dosyasını seçebilir veya 6 haneli ZARN TRUST kodunu "
                                            "kullanabilirsiniz."),
                                        fallback));
    // The controller and the content are both children of the page, and the controller may be
    // deleted first, so every callback below checks it.
    QPointer<ZarnQrWebsiteLoginController> controller(m_controller);
    m_pasteButton = new ZarnGlowButton(QStringLiteral("Panodan Yapıştır ve Doğrula"), QStringLiteral("content_paste"), [controller] {
        if (controller)
            controller->pasteFromClipboard();
    }, 46, fallback);
    m_pasteButton->setObjectName(QStringLiteral("web-qr-paste-clipboard-btn"));
    fallbackLayout->addWidget(m_pasteButton);
    m_imageButton = new ZarnGlassButton(QString::fromUtf8("QR Görüntü Dosyası Seç"), QStringLiteral("image"), [controller] {
        if (controller)
            controller->processImageFile();
    }, 46, fallback);
    m_imageButton->setObjectName(QStringLiteral("web-qr-image-file-btn"));
    fallbackLayout->addWidget(m_imageButton);
    qrLayout->addWidget(fallback);

    qrLayout->addWidget(paragraph(tr8("QR bağlantı kodu (zarn://pair?... veya https://...)"), qr));
    auto *entryRow = new QHBoxLayout;
    m_qrField = new QLineEdit(qr);
    m_qrField->setObjectName(QStringLiteral("qr-manual-uri-field"));
    m_qrField->setPlaceholderText(QStringLiteral("zarn://pair?..."));
    m_qrField->setText(typed);
    entryRow->addWidget(m_qrField, 1);
    // A raw pointer is enough: field and button share the parent qr and go away together. Each
    // build pairs its own button with its own field.
    QLineEdit *field = m_qrField;
    m_verifyButton = new ZarnGlassButton(ZarnLocale::instance().text(QStringLiteral("verify"), QString::fromUtf8("Doğrula")),
                                         QStringLiteral("verified"), [controller, field] {
                                             if (controller)
                                                 controller->processScannedQr(field->text());
                                         },
                                         46, qr);
    m_verifyButton->setObjectName(QStringLiteral("qr-manual-verify-button"));
    entryRow->addWidget(m_verifyButton);
    qrLayout->addLayout(entryRow);
    m_banner = paragraph(QString(), qr);
    m_banner->setObjectName(QStringLiteral("qr-website-login-status-banner"));
    m_banner->hide();
    qrLayout->addWidget(m_banner);
    column->addWidget(card(qr, QStringLiteral("qr-website-login-qr-card"), inner));

    // Code card.
    auto *codeBox = new QWidget;
    auto *codeLayout = new QVBoxLayout(codeBox);
    auto *codeHeading = heading(tr8("ZARN TRUST Güvenli Giriş Kodu"), codeBox);
    codeHeading->setObjectName(QStringLiteral("zarn-trust-code-heading"));
    codeLayout->addWidget(codeHeading);
    codeLayout->addWidget(paragraph(tr8("Kamerası çalışmayan cihazlar için hesabınıza özel 6 haneli tek kullanımlık site giriş kodu "
                                        "(kimlik doğrulama uygulaması (TOTP) kodundan tamamen ayrıdır)."),
                                    codeBox));
    m_code = new QLabel(codeBox);
    m_code->setObjectName(QStringLiteral("zarn-trust-6digit-code"));
    m_code->setTextFormat(Qt::PlainText);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The code is set at 2.2 times the label's size, 10 pt becoming 22 pt, with 4 pixels added
    // between the characters.
    QFont codeFont = m_code->font();
    codeFont.setBold(true);
    codeFont.setPointSizeF(codeFont.pointSizeF() * 2.2);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    m_code->setFont(codeFont);
    m_code->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(kCyan));
    codeLayout->addWidget(m_code, 0, Qt::AlignHCenter);
    m_countdown = paragraph(QString(), codeBox);
    m_countdown->setObjectName(QStringLiteral("zarn-trust-countdown"));
    codeLayout->addWidget(m_countdown);
    m_progress = new QProgressBar(codeBox);
    m_progress->setObjectName(QStringLiteral("zarn-trust-countdown-progress"));
    // Matches the 30-second renewal named in the countdown text: with 12 seconds left the bar is
    // 40% full. QProgressBar ignores a value outside its range, so a longer period needs a new
    // maximum here.
    m_progress->setRange(0, 30);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    codeLayout->addWidget(m_progress);
    auto *copy = new ZarnGlassButton(QStringLiteral("Kopyala"), QStringLiteral("content_copy"), [controller] {
        if (controller)
            controller->copyCode();
    }, 46, codeBox);
    copy->setObjectName(QStringLiteral("zarn-trust-copy-code-button"));
    codeLayout->addWidget(copy);
    column->addWidget(card(codeBox, QStringLiteral("zarn-trust-code-card"), inner));

    // Sessions card.
    auto *sessionsBox = new QWidget;
    auto *sessionsOuter = new QVBoxLayout(sessionsBox);
    m_sessionsHeading = heading(QString(), sessionsBox);
    m_sessionsHeading->setObjectName(QStringLiteral("connected-devices-heading"));
    sessionsOuter->addWidget(m_sessionsHeading);
    // The rows have a layout of their own, so rebuildSessions can clear them without touching the
    // heading above.
    m_sessionsLayout = new QVBoxLayout;
    m_sessionsLayout->setContentsMargins(0, 0, 0, 0);
    sessionsOuter->addLayout(m_sessionsLayout);
    column->addWidget(card(sessionsBox, QStringLiteral("connected-devices-section"), inner));
    column->addStretch();

    // On a rebuild the page is already on screen, where a newly added child stays hidden until it
    // is shown.
    m_content->show();
    // Code, countdown, banner and session rows are still blank at this point; this fills them from
    // the controller.
    refresh();
}

// Safe to repeat at any time after build, since it sets every changing value afresh from the
// controller instead of applying a difference.
void ZarnQrWebsiteLoginPage::refresh()
{
    const bool busy = m_controller->busy();
    m_pasteButton->setEnabled(!busy);
    m_verifyButton->setEnabled(!busy);
    // Reading a picture blocks only a second picture; pasting and verifying stay available unless
    // the controller is busy.
    m_imageButton->setEnabled(!busy && !m_controller->readingImage());
    if (const auto &banner = m_controller->banner()) {
        // The banner arrives as source text plus arguments and is translated here, so after a
        // language change the same banner appears in the new language.
        m_banner->setText(zarnTrf(banner->text, banner->args));
        m_banner->setStyleSheet(boxStyle(banner->isError ? kRed : kCyan));
        m_banner->show();
    } else {
        m_banner->hide();
    }
    m_code->setText(ZarnQrWebsiteLoginController::displayCode(m_controller->code()));
    // Read once, so that the text and the bar show the same second.
    const int remaining = m_controller->remainingSeconds();
    m_countdown->setText(zarnTrf(QString::fromUtf8("Kalan süre: {0} sn (30 saniyede bir yenilenir)"), {QString::number(remaining)}));
    m_progress->setValue(remaining);
    rebuildSessions();
}

// Throws all rows away and makes them again on each refresh. Nothing may keep a pointer to a row,
// and whatever a row has to remember belongs in the controller.
void ZarnQrWebsiteLoginPage::rebuildSessions()
{
    using RelayState = ZarnQrWebsiteLoginController::SessionRelayState;
    zarnClearLayout(m_sessionsLayout);
    // Set before the empty check, so the heading is right for an empty list too. The count is
    // asked of the controller because the list can also hold revoked sessions.
    m_sessionsHeading->setText(zarnTrn(QString::fromUtf8("Bağlı Cihazlar ({0} aktif)"), m_controller->activeSessionCount()));
    const auto sessions = m_controller->sessions();
    if (sessions.isEmpty()) {
        // No parent is needed: addWidget gives the label to the widget that owns the layout. The
        // same goes for the rows below.
        auto *empty = paragraph(tr8("Henüz QR ile bağlı internet sitesi oturumu yok."), nullptr);
        empty->setObjectName(QStringLiteral("connected-devices-empty"));
        m_sessionsLayout->addWidget(empty);
        return;
    }
    QPointer<ZarnQrWebsiteLoginController> controller(m_controller);
    for (const auto &s : sessions) {
        // Revocation and relay state together shape a row. An active session whose closing failed
        // stays green, with a red note and a button reading Tekrar Dene; one being closed has its
        // button disabled; a revoked one is grey and has neither note nor button, whatever its
        // relay state.
        const RelayState relay = m_controller->relayState(s.sessionId);
        const QString color = s.revoked ? kGrey : kGreen;
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("website-session-row-") + s.sessionId);
        // Named by object name for the same reason as the fallback box: the labels inside are
        // frames too. The two-argument arg fills both places in one pass, so a percent sign within
        // the session id is not taken for a placeholder.
        row->setStyleSheet(
            QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 10px; } QLabel { color: #E6F1FF; }").arg(row->objectName(), color));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->addWidget(new ZarnIconBadge(s.revoked ? QStringLiteral("link_off") : QStringLiteral("devices"), 32, QColor(color), row));
        auto *texts = new QVBoxLayout;
        // The name is the website's own: set apart, it cannot change how the origin reads.
        texts->addWidget(heading(shownOutsideText(s.deviceLabel) + QStringLiteral(" · ") + s.origin, row));
        auto *status = paragraph(s.revoked ? tr8("Oturum kapatıldı") : tr8("Aktif · Transfer Yetkisi: KAPALI"), row);
        status->setObjectName(QStringLiteral("website-session-status-") + s.sessionId);
        status->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color));
        texts->addWidget(status);
        if (!s.revoked && (relay == RelayState::notDelivered || relay == RelayState::closeFailed)) {
            auto *note = paragraph(relay == RelayState::closeFailed ? tr8("Sunucuda kapatılamadı") : tr8("Sunucuya iletilmedi"), row);
            note->setObjectName(QStringLiteral("website-session-relay-") + s.sessionId);
            note->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(kRed));
            texts->addWidget(note);
        }
        rowLayout->addLayout(texts, 1);
        if (!s.revoked) {
            // Copied for the callback, because s refers into a local list that is gone by the time
            // of a click.
            const QString id = s.sessionId;
            const QString label = relay == RelayState::closeFailed ? QStringLiteral("Tekrar Dene") : QStringLiteral("Oturumu Kapat");
            auto *close = new ZarnGlassButton(label, QStringLiteral("logout"), [controller, id] {
                if (controller)
                    controller->closeSession(id);
            }, 40, row);
            close->setObjectName(QStringLiteral("revoke-session-") + id);
            // While a close is under way it cannot be asked for a second time.
            close->setEnabled(relay != RelayState::closing);
            rowLayout->addWidget(close);
        }
        m_sessionsLayout->addWidget(row);
    }
}

void ZarnQrWebsiteLoginPage::openTrustApprovals()
{
    // The approvals page is given the address of the controller's client, so both pages work
    // through the same one.
    auto *page = new ZarnTrustApprovalsPage(m_controller->accountId(), m_controller->username(), &m_controller->client());
    if (ZarnNavigator *nav = navigatorOf(this)) {
        nav->push(page);
        return;
    }
    // Without a navigator the page becomes a window of its own, and nobody would pop it, so it
    // deletes itself on close.
    page->setAttribute(Qt::WA_DeleteOnClose);
    // Qt::Window keeps it a separate window although it has a parent. Changing the parent hides a
    // widget, so show has to come after this.
    page->setParent(window(), Qt::Window);
    page->resize(640, 800);
    page->show();
}

// Not a coroutine itself: it builds the dialog from the prompt and hands back answerOf's task, so
// the prompt need not outlive the call.
QCoro::Task<bool> ZarnQrWebsiteLoginPage::askQr(ZarnQrWebsiteLoginController::QrPrompt prompt)
{
    if (m_shutDown)
        return answerOf({});
    // The lines are fixed when the dialog is built: the remaining seconds are those at that moment
    // and do not count down while it is open.
    const QStringList lines = {
        zarnTrf(QStringLiteral("Site: {0}"), {prompt.origin}),
        zarnTrf(QStringLiteral("Cihaz: {0} ({1})"), {shownOutsideText(prompt.deviceId), shownOutsideText(prompt.platform)}),
        zarnTrf(QString::fromUtf8("Hesap: {0} · Kalan süre: {1}s (tek kullanımlık)"), {prompt.username, QString::number(prompt.remainingSeconds)}),
    };
    QDialog *dialog = questionDialog(
        this, QStringLiteral("qr-website-login-approval-dialog"), tr8("Siteye Giriş Onayı"), lines,
        tr8("ZARN TRUST şifreli doğrulama kullanılır. Para transferi ve işlem imzalama yetkisi VERİLMEZ. Özel anahtar, şifre ve 24 "
            "kurtarma kelimesi siteye aktarılmaz."),
        QStringLiteral("Reddet"), QStringLiteral("qr-website-login-reject-button"), QString::fromUtf8("Girişi Onayla"),
        QStringLiteral("qr-website-login-confirm-button"));
    // Kept so that shutDown can close a question that is still open.
    m_qrDialog = dialog;
    return answerOf(QPointer<QDialog>(dialog));
}

// Works like askQr, with the whole question as one text: plain-text labels keep its line breaks,
// and the label is named with -line-0.
QCoro::Task<bool> ZarnQrWebsiteLoginPage::askCode(ZarnQrWebsiteLoginController::CodePrompt prompt)
{
    if (m_shutDown)
        return answerOf({});
    const QString text = zarnTrf(QString::fromUtf8("{0} sitesinden 6 haneli ZARN TRUST kodunuzla giriş isteği geldi.\n\nHesap: {1}\n"
                                                   "Para transferi yetkisi VERİLMEZ. Onaylıyor musunuz?"),
                                 {prompt.origin, prompt.username});
    QDialog *dialog = questionDialog(this, QStringLiteral("trust-code-approval-dialog"), tr8("6 Haneli ZARN TRUST Giriş Onayı"), {text},
                                     QString(), ZarnLocale::instance().text(QStringLiteral("reject"), QStringLiteral("Reddet")),
                                     QStringLiteral("trust-code-reject-btn"),
                                     ZarnLocale::instance().text(QStringLiteral("approve_login"), QString::fromUtf8("Girişi Onayla")),
                                     QStringLiteral("trust-code-approve-confirm-btn"));
    // Held apart from the QR question, so shutDown can close both if both are open.
    m_codeDialog = dialog;
    return answerOf(QPointer<QDialog>(dialog));
}

} // namespace zarn
