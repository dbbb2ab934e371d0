/*
 * Builds the settings page of the home as one long column of cards, rows and panels, and the
 * dialogs that open from it. Values are not updated in place: refresh() drops the whole content
 * widget and buildContent() makes a new one from what the home state and the locale hold at that
 * moment. Taps and switches write to that state or start one of the home's pages, and they leave
 * the labels alone, so a new value shows up in the texts with the next refresh(). The language
 * choice is a coroutine that waits for its dialog, applies the code and then asks the state to
 * rebuild.
 */
#include "home/ui/settings_tab.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/glass_row.h"
#include "frame/kit/icon_badge.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_style.h"
#include "frame/kit/testnet_pill.h"
#include "frame/kit/toggle_switch.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "home/home_state.h"
#include "home/ui/home.h"
#include "home/ui/home_widgets.h"
#include "platform_config.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace zarn {

namespace {

// The start value is set before the signal is connected, so building the page does not run the
// setter. Connected first, a switch that starts on would write its own value back to the state in
// the middle of the build.
QCheckBox *makeSwitch(const QString &name, bool on, std::function<void(bool)> set)
{
    auto *box = new ZarnToggleSwitch;
    box->setObjectName(name);
    box->setChecked(on);
    // toggled comes for clicks and for changes made by code alike. The box is its own context
    // object, so the handler goes away together with it.
    QObject::connect(box, &QCheckBox::toggled, box, [set = std::move(set)](bool value) { set(value); });
    return box;
}

// The label comes without a parent; the layout or panel that receives it takes it over. The object
// name is set only when one is given.
QLabel *bodyText(const QString &text, const QString &name = {})
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

} // namespace

// The home is kept as a reference and must outlive the tab. The layout has to exist before
// refresh() runs, because refresh() puts the content into it.
ZarnSettingsTab::ZarnSettingsTab(ZarnHome &home, QWidget *parent) : QWidget(parent), m_home(home)
{
    setObjectName(QStringLiteral("settings-tab"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    refresh();
}

// The method is const, yet the state it returns can be changed: const covers the reference held in
// the tab, not the home behind it. The handlers built below depend on that.
ZarnHomeState &ZarnSettingsTab::state() const { return m_home.state(); }

// Swaps the old content for a new one in a fixed order. The focus keeper is created first, while
// the focused control is still visible, since hiding a focused widget moves the focus elsewhere.
// Then the old content leaves the layout, and the new one is built and added. At the end of the
// function the keeper's destructor runs, when the new controls exist.
void ZarnSettingsTab::refresh()
{
    // Counts the build made by the constructor too, so a new tab already reports 1.
    ++m_refreshes;
    // The control the keyboard is on stays focused across the rebuild.
    const ZarnFocusKeeper keeper(this);
    // Null on the first call, and also if the content was destroyed from elsewhere, because the
    // member is a QPointer.
    if (m_content) {
        // Deleted later: a switch of the old content may be emitting right now.
        m_content->hide();
        // Taking a widget out of a layout does not delete it; it stays a child of the tab until
        // the deferred delete runs.
        m_layout->removeWidget(m_content);
        // Until the event loop gets to this, old and new content are both children of the tab and
        // use the same object names. A lookup by name right after refresh() can therefore meet the
        // hidden old control.
        m_content->deleteLater();
    }
    // The pointer moves to the new content before anything else can ask for it; adding it to the
    // layout makes it a child of the tab.
    m_content = buildContent();
    m_layout->addWidget(m_content);
}

// Returns a widget without a parent, which refresh() hands to the layout. Sections appear in the
// order in which they are added here. Handlers that need only the home or its state capture those
// directly, while handlers that call a method of this tab go through a QPointer, since they reach
// the tab itself.
QWidget *ZarnSettingsTab::buildContent()
{
    // This is itself a reference, so the handlers that capture it with [&s] are bound to the state
    // object and not to a local variable. They stay valid after this function returns, as long as
    // the state lives.
    auto &s = state();
    // A plain pointer that the handlers copy, so that they do not have to capture the tab.
    ZarnHome *home = &m_home;
    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    // Adds one row to the column; it captures the list by reference and is called only during this
    // build. Rows without a control pass nullptr as trailing. A row with a switch has two ways to
    // the same setter: the switch passes its new value, the tap flips the stored one. For the mode
    // row with easy mode on, the switch shows off; turning it on calls setEasyMode(!true), and a
    // tap on the row also arrives at setEasyMode(false).
    const auto row = [&](const QString &name, const QString &icon, const QString &title, const QString &subtitle, QWidget *trailing,
                         std::function<void()> onTap) {
        auto *r = new ZarnGlassRow(icon, title, subtitle, trailing, std::move(onTap));
        r->setObjectName(name);
        list->addWidget(r);
        return r;
    };

    // 1. Account card.
    auto *card = new ZarnTapArea([home] { home->start(home->openAccountSecurityCenter(0), "home.security"); });
    // The same security page is opened from several places with a different argument: 0 from this
    // card, 1 from the security and biometrics rows, 2 from the devices row.
    card->setObjectName(QStringLiteral("settings-account-info-tap"));
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->addWidget(new ZarnIconBadge(QStringLiteral("person"), 44, QColor(ZarnKitStyle::kCyan)));
    auto *texts = new QVBoxLayout;
    // The Turkish wording is all that zarnTr() receives, so it also serves as the key for the
    // translations. Rewording a text here means its translations have to follow.
    auto *heading = new QLabel(zarnTr(QStringLiteral("Hesap Bilgilerim")));
    heading->setFont(ZarnKitStyle::textFont(16, 700));
    texts->addWidget(heading);
    // The name the user signs in with; the id is a detail for support.
    const QString name = s.activeAccountName();
    // An empty name gets a sentence of its own, saying that none is stored on this device, instead
    // of a label with nothing after the colon. A stored name "demo" gives "Kullanıcı adı: demo".
    auto *nameLine = new QLabel(name.isEmpty() ? zarnTr(QStringLiteral("Kullanıcı adı bu cihazda kayıtlı değil"))
                                               : zarnTrf(QStringLiteral("Kullanıcı adı: {0}"), {name}));
    nameLine->setObjectName(QStringLiteral("settings-account-name"));
    // The name is account data and has to appear character by character. By default QLabel guesses
    // the format and would render a name containing HTML tags as rich text. The id below is
    // treated the same way.
    nameLine->setTextFormat(Qt::PlainText);
    texts->addWidget(nameLine);
    auto *identity = new QLabel(zarnTrf(QStringLiteral("Hesap kimliği: {0}"), {s.activeAccountId()}));
    identity->setObjectName(QStringLiteral("settings-account-id"));
    identity->setTextFormat(Qt::PlainText);
    identity->setStyleSheet(QStringLiteral("color: #8CA0BF; font-size: 12px;"));
    texts->addWidget(identity);
    // The stretch gives the texts all spare width, which keeps the pill at the right edge.
    cardRow->addLayout(texts, 1);
    cardRow->addWidget(new ZarnTestnetPill(QStringLiteral("Testnet Hesabı")));
    auto *accountCard = new ZarnGlassCard(card);
    accountCard->setObjectName(QStringLiteral("settings-account-info-card"));
    list->addWidget(accountCard);

    // 2. Mode.
    // The switch is named for what "on" means: professional mode.
    row(QStringLiteral("settings-mode-row"), QStringLiteral("tune"), QStringLiteral("Profesyonel Mod"),
        s.easyMode() ? QStringLiteral("Kapalı · Kolay Mod kullanılıyor (önerilen)") : QStringLiteral("Açık · Gelişmiş alım-satım panelleri gösteriliyor"),
        makeSwitch(QStringLiteral("settings-mode-switch"), !s.easyMode(), [&s](bool on) { s.setEasyMode(!on); }),
        [&s] { s.setEasyMode(!s.easyMode()); });

    // 3. Website sign-in: the site's QR text is pasted (no camera here).
    row(QStringLiteral("settings-qr-website-login-row"), QStringLiteral("qr_code_scanner"), QStringLiteral("QR ile Siteye Giriş Yap"),
        zarnTrn(QStringLiteral("ZARN sitesindeki QR metnini yapıştır · Bağlı cihazlar ({0} aktif)"), s.connectedWebsiteSessionCount()),
        nullptr, [home] { home->start(home->openWebsiteLogin(), "home.website"); });

    // 4. Security.
    row(QStringLiteral("settings-security-center-row"), QStringLiteral("shield"), QStringLiteral("Güvenlik"),
        QStringLiteral("Hesap Güvenlik Merkezi, şifre, 2FA ve kurtarma"), nullptr,
        [home] { home->start(home->openAccountSecurityCenter(1), "home.security"); });

    // 5. Language.
    auto &locale = ZarnLocale::instance();
    const QString active = locale.displayNameFor(locale.active());
    // Without a stored choice the app follows the device, so the subtitle names the automatic
    // setting and then the language in effect, in the form "Otomatik (Cihaz Dili) · Deutsch". With
    // a stored choice the language name stands alone.
    const QString languageSubtitle =
        locale.selected() ? active : locale.text(QStringLiteral("system"), QStringLiteral("Otomatik (Cihaz Dili)")) + QStringLiteral(" · ") + active;
    // The language row calls a method of this tab and not of the home, so its handler checks that
    // the tab is still there.
    QPointer<ZarnSettingsTab> self = this;
    // The task is started detached: the tap runs chooseLanguage() as far as its wait for the
    // dialog and then returns, so the row is not blocked while the user chooses.
    row(QStringLiteral("settings-language-row"), QStringLiteral("language"),
        locale.text(QStringLiteral("language"), QStringLiteral("Uygulama Dili")), languageSubtitle, nullptr, [self] {
            if (self)
                zarnStartDetached(self->chooseLanguage(), QStringLiteral("home.language"));
        });

    // 6. Biometrics.
    row(QStringLiteral("settings-biometric-row"), QStringLiteral("fingerprint"), QStringLiteral("Biyometrik giriş"),
        QStringLiteral("Parmak İzi / Face ID / Windows Hello ayarları"), nullptr,
        [home] { home->start(home->openAccountSecurityCenter(1), "home.security"); });

    // 7. Custody vault.
    row(QStringLiteral("settings-secure-vault-row"), QStringLiteral("lock"), QStringLiteral("Güvenli Kasa"),
        QStringLiteral("Ayrı kasa bakiyesi · >100 USD Biyometrik + Authenticator / ZARN TRUST"), nullptr,
        [home] { home->start(home->openSecureVault(), "home.vault"); });

    // 8. Trust approvals.
    const int pending = s.pendingUnlockCount();
    // Counted once per build, so a new request appears here with the next refresh(). No pending
    // request shows the explanation; three show "Bekleyen Onay İstekleri: 3".
    row(QStringLiteral("settings-zarn-trust-approvals-row"), QStringLiteral("verified_user"), QStringLiteral("ZARN TRUST Onay İstekleri"),
        pending < 1 ? zarnTr(QStringLiteral("İnternet sitesinden gelen kasa açma isteklerini onayla veya reddet"))
                    : zarnTr(QStringLiteral("Bekleyen Onay İstekleri")) + QStringLiteral(": ") + QString::number(pending),
        nullptr, [home] { home->start(home->openTrustApprovals(), "home.trust"); });

    // 9. Devices.
    row(QStringLiteral("settings-devices-history-row"), QStringLiteral("devices"), QStringLiteral("Bağlı Cihazlar & Güvenlik Geçmişi"),
        QStringLiteral("Aktif oturumlar, güvenlik bildirimleri ve ağ durumu"), nullptr,
        [home] { home->start(home->openAccountSecurityCenter(2), "home.security"); });

    // 10. Backups.
    row(QStringLiteral("settings-backup-row"), QStringLiteral("backup"), QStringLiteral("Yedekleme ve kurtarma"),
        QStringLiteral("Şifreli yedekleme ve 24 kelime kurtarma"), nullptr, [home] { home->start(home->openBackups(), "home.backup"); });

    // 11. Notifications.
    row(QStringLiteral("settings-notifications-row"), QStringLiteral("notifications"), QStringLiteral("Bildirimler"),
        s.notificationsOn() ? QStringLiteral("Açık") : QStringLiteral("Kapalı"),
        makeSwitch(QStringLiteral("settings-notifications-switch"), s.notificationsOn(), [&s](bool on) { s.setNotificationsOn(on); }),
        [&s] { s.setNotificationsOn(!s.notificationsOn()); });

    // 12. Network.
    row(QStringLiteral("settings-network-row"), QStringLiteral("lan"), QStringLiteral("Ağ durumu"),
        QStringLiteral("zarn-testnet-lab-1 · MAINNET KAPALI"), nullptr, [home] { home->start(home->openNetworks(), "home.networks"); });

    // 13. History.
    row(QStringLiteral("settings-history-row"), QStringLiteral("history"), QStringLiteral("İşlem geçmişi & Adres defteri"),
        QStringLiteral("Makbuzlar ve kayıtlı test adresleri"), nullptr, [home] { home->start(home->openHistory(), "home.history"); });

    // 14. Commission.
    {
        auto *body = new QWidget;
        auto *r = new QHBoxLayout(body);
        r->setContentsMargins(0, 0, 0, 0);
        r->addWidget(new ZarnIconBadge(QStringLiteral("toll"), 40, QColor(ZarnKitStyle::kCyan)));
        auto *c = new QVBoxLayout;
        // The 0.08 is a percent figure and not a fraction: 0.08% of 1000 is 0.8. It is written out
        // here, again in the advanced section below and as text in the spot panels, so a change
        // has to reach all of them.
        auto *fee = new QLabel(zarnTrf(QStringLiteral("Protokol komisyonu: {0}"), {zarnPercent(0.08, 2)}));
        fee->setFont(ZarnKitStyle::textFont(15, 700));
        c->addWidget(fee);
        c->addWidget(bodyText(zarnTr(QStringLiteral("LP ekleme: 0 · LP çıkarma: 0\nMinimum LP kilidi: 1000 · Değiştirilemez"))));
        r->addLayout(c, 1);
        auto *commission = new ZarnGlassCard(body);
        commission->setObjectName(QStringLiteral("settings-commission-card"));
        list->addWidget(commission);
    }

    // 15. Appearance and preferences.
    {
        auto *body = new QWidget;
        auto *c = new QVBoxLayout(body);
        c->setContentsMargins(0, 0, 0, 0);
        // Unlike the switches that sit in a row, this one stands alone in the panel and carries
        // its own text.
        auto *balances = makeSwitch(QStringLiteral("settings-show-balances-switch"), s.showBalances(), [&s](bool on) { s.setShowBalances(on); });
        balances->setText(locale.tr(QStringLiteral("Bakiyeleri göster")));
        c->addWidget(balances);
        // Notifications have their row above (11); a second switch here listed them twice.
        auto *currency = new ZarnTapArea([&s] { s.notify(QStringLiteral("Diğer görüntüleme para birimleri sonraki sürümde.")); });
        // Tapping this line changes no setting. It shows a notice, and the currency beside it is
        // fixed text.
        currency->setObjectName(QStringLiteral("settings-display-currency-line"));
        auto *cr = new QHBoxLayout(currency);
        cr->setContentsMargins(0, 4, 0, 4);
        cr->addWidget(new QLabel(zarnTr(QStringLiteral("Görüntüleme para birimi"))), 1);
        // Priced at the fixed test prices; the ticker needs no word of its own.
        cr->addWidget(new QLabel(QStringLiteral("USDT")));
        c->addWidget(currency);
        list->addWidget(zarnHomePanel(QStringLiteral("Görünüm ve tercihler"), body, QStringLiteral("tune"), QStringLiteral("settings-preferences-panel")));
    }

    // 16. Tools.
    {
        auto *body = new QWidget;
        auto *c = new QVBoxLayout(body);
        c->setContentsMargins(0, 0, 0, 0);
        // Captures the panel's layout by reference, which is fine because it is called only inside
        // this block; the tap handler is moved into the button and lives on there.
        const auto add = [&](const QString &name, const QString &label, const QString &icon, std::function<void()> onTap) {
            auto *b = new ZarnGlassButton(label, icon, std::move(onTap), 42);
            b->setObjectName(name);
            c->addWidget(b);
        };
        // History, networks and backups have their rows above; only what has none is here.
        add(QStringLiteral("settings-tool-contacts"), QStringLiteral("Adres defteri"), QStringLiteral("contacts"),
            [home] { home->start(home->openContacts(), "home.contacts"); });
        add(QStringLiteral("settings-tool-dapp"), QStringLiteral("dApp bağlantı güvenliği · DEMO"), QStringLiteral("shield"),
            [home] { home->start(home->openDappDemo(), "home.dapp"); });
        list->addWidget(zarnHomePanel(QStringLiteral("İşlem ve ağ araçları"), body, QStringLiteral("build"), QStringLiteral("settings-tools-panel")));
    }

    // 17. Security notes.
    {
        // These notes are statements to the user about keys and transfers, not values read from
        // the state. If the behaviour they describe changes, they have to be edited by hand.
        auto *body = new QWidget;
        auto *c = new QVBoxLayout(body);
        c->setContentsMargins(0, 0, 0, 0);
        c->addWidget(bodyText(zarnTr(QStringLiteral(
            "Kurtarma ifadeniz ve imza anahtarlarınız yalnız bu cihazda, şifrenizle şifrelenmiş olarak saklanır; sunucuya gönderilmez."))));
        c->addWidget(bodyText(zarnTr(QStringLiteral(
            "Transferler test ağında imzalanır ve kesinleşir; test ağında gerçek para yoktur. SMS kodu kullanılmaz."))));
        list->addWidget(zarnHomePanel(QStringLiteral("Güvenlik notları"), body, QStringLiteral("shield"), QStringLiteral("settings-security-panel")));
    }

    // 18. Account and data.
    {
        auto *body = new QWidget;
        auto *c = new QVBoxLayout(body);
        c->setContentsMargins(0, 0, 0, 0);
        // The danger flag colours the title red and does nothing more; in particular it adds no
        // question before the action. Only the logout tile sets it.
        const auto tile = [&](const QString &name, const QString &title, const QString &subtitle, bool danger, std::function<void()> onTap) {
            auto *t = new ZarnTapArea(std::move(onTap));
            t->setObjectName(name);
            auto *tc = new QVBoxLayout(t);
            tc->setContentsMargins(0, 6, 0, 6);
            auto *tt = new QLabel(title);
            tt->setFont(ZarnKitStyle::textFont(15, 700));
            if (danger)
                tt->setStyleSheet(QStringLiteral("color: #F87171;"));
            tc->addWidget(tt);
            tc->addWidget(bodyText(subtitle));
            c->addWidget(t);
        };
        // The two information tiles open their dialog through the tab, so they hold it weakly like
        // the language row. The logout tile works on the state alone.
        QPointer<ZarnSettingsTab> tab = this;
        // Despite its name this tile deletes nothing: it opens a dialog that explains what is kept
        // and where. Title and text go in as Turkish wording, since showPolicyDialog() translates
        // them itself.
        tile(QStringLiteral("settings-delete-account-tile"), zarnTr(QStringLiteral("Hesabımı sil")),
             zarnTr(QStringLiteral("Bu sürümde hesap silinemez · Nelerin saklandığını gör")), false, [tab] {
                 if (tab)
                     tab->showPolicyDialog(
                         QStringLiteral("settings-delete-account-dialog"), QStringLiteral("Hesap Silme Politikası"),
                         QStringLiteral("Bu sürümde hesap silme yoktur. Sunucudaki hesabınız (kullanıcı adı, şifre doğrulayıcısı ve "
                                        "senkron kayıtlar) ve bu cihazdaki şifreli kasa yerinde kalır. E-posta ve telefon gibi kişisel "
                                        "bilgiler yalnız bu cihazda tutulur. Blockchain işlemleri geri alınamaz ve silinemez."));
             });
        // Information only as well; no vault is touched from here.
        tile(QStringLiteral("settings-local-vault-tile"), zarnTr(QStringLiteral("Yerel test kasası hakkında")),
             zarnTr(QStringLiteral("Cihazdaki kurtarma anahtarlarını silmek geri döndürülemez olabilir.")), false, [tab] {
                 if (tab)
                     tab->showPolicyDialog(QStringLiteral("settings-local-vault-dialog"), QStringLiteral("Yerel kasa güvenliği"),
                                           QStringLiteral("Bu sürümde kasa silme devre dışıdır. Test kasasını silmek için ayrı yedek "
                                                          "kontrolü ve açık onay tasarlanacaktır. Blockchain işlemleri silinemez."));
             });
        // Acts at once on the tap, without a confirmation dialog. The red title is the one sign
        // that this tile does something, while its two neighbours only inform.
        tile(QStringLiteral("settings-safe-logout-tile"), locale.tr(QStringLiteral("Güvenli Çıkış (Kasayı Kilitle)")),
             locale.tr(QStringLiteral("Aktif oturumu kilitle · Özel anahtarlar cihazda şifreli kalır")), true, [&s] {
                 // Local only: locks even when the relay cannot be reached.
                 s.sessionController().secureLogout();
                 // The session controller is logged out first and the state is locked after it.
                 // The handler holds nothing but the state, so it does not depend on this tab's
                 // widgets while the two calls run.
                 s.lock();
             });
        list->addWidget(zarnHomePanel(QStringLiteral("Hesap ve veri yönetimi"), body, QStringLiteral("manage_accounts"), QStringLiteral("settings-data-panel")));
    }

    // 19. Advanced.
    {
        auto *body = new QWidget;
        auto *c = new QVBoxLayout(body);
        c->setContentsMargins(0, 0, 0, 0);
        // Whether the section is open is kept in the home state and not in the panel. A flag in
        // the widgets would be lost with every refresh(), and the section would close whenever
        // something else on the page changed.
        auto *toggle = new ZarnTapArea([&s] { s.setAdvancedSettingsOpen(!s.advancedSettingsOpen()); });
        toggle->setObjectName(QStringLiteral("settings-advanced-toggle"));
        auto *tr = new QHBoxLayout(toggle);
        tr->setContentsMargins(0, 4, 0, 4);
        tr->addWidget(new QLabel(zarnTr(QStringLiteral("Gelişmiş Ayarlar"))), 1);
        // The arrow is chosen at build time from the same flag as the block below, so the two
        // agree after each rebuild.
        tr->addWidget(new QLabel(s.advancedSettingsOpen() ? QStringLiteral("▲") : QStringLiteral("▼")));
        c->addWidget(toggle);
        // While the section is closed its content is not hidden but absent, so a lookup for its
        // object names finds nothing.
        if (s.advancedSettingsOpen()) {
            auto *info = new QWidget;
            info->setObjectName(QStringLiteral("immutable-protocol-fee-info"));
            auto *ic = new QVBoxLayout(info);
            ic->setContentsMargins(0, 0, 0, 0);
            auto *it = new QLabel(zarnTr(QStringLiteral("Protokol Komisyon Politikası (Değiştirilemez)")));
            it->setFont(ZarnKitStyle::textFont(14, 700));
            ic->addWidget(it);
            // The rule's own terms are for support, in the tooltip after its name.
            QLabel *rule = bodyText(zarnTrf(QStringLiteral("Sabit protokol kuralı: takas komisyonu brüt tutarın {0} kadarıdır (aşağı "
                                                           "yuvarlanır); likidite ekleme ve çıkarma ücretsizdir; ilk havuzda en az 1000 LP "
                                                           "kilitlenir; kimse bu oranları değiştiremez."),
                                            {zarnPercent(0.08, 2)}),
                                    QStringLiteral("immutable-protocol-fee-rule"));
            // The terms in the tooltip repeat the sentence above in short form and have to be kept
            // in step with it. GROSS/FLOOR means the fee is taken from the gross amount and
            // rounded down: for 12345 smallest units, 0.08% is 9.876, which becomes 9. The tooltip
            // starts with the heading's text, which is already translated at this point.
            rule->setToolTip(zarnWithCode(it->text(), QStringLiteral("SWAP_FEE=0.08% (GROSS/FLOOR) · LP_ADD_FEE=0 · LP_REMOVE_FEE=0 · "
                                                                 "MINIMUM_LP_LOCK=1000 · FEE_CHANGE_AUTHORITY=NONE")));
            ic->addWidget(rule);
            c->addWidget(info);
        }
        list->addWidget(zarnHomePanel(QStringLiteral("Gelişmiş Ayarlar"), body, QStringLiteral("settings"), QStringLiteral("settings-advanced-panel")));
    }

    // 20. Prototype information, with the version the program was built as.
    list->addWidget(zarnHomePanel(QStringLiteral("Prototip bilgisi"),
                          bodyText(zarnTrf(QStringLiteral("ZARN X {0} · Testnet · Masaüstü · Reklam ve indirme bağlantısı içermez. Gerçek fon "
                                                          "kullanmayın."),
                                           {QString::fromUtf8(build::kProductVersion)}),
                                   QStringLiteral("settings-prototype-info")),
                          QStringLiteral("info"), QStringLiteral("settings-prototype-panel")));
    return content;
}

// Shows a message with one button and returns at once; there is no result to read. Title and text
// are expected untranslated, as both are passed through zarnTr() here.
void ZarnSettingsTab::showPolicyDialog(const QString &name, const QString &title, const QString &text)
{
    // The parent is the top-level window and not the content, so a refresh() while the dialog is
    // open does not take it away.
    auto *dialog = new QDialog(window());
    dialog->setObjectName(name);
    // Closing deletes the dialog, which suits a dialog that nobody waits for. chooseLanguage()
    // must not do this, because its coroutine is still waiting on the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setWindowTitle(zarnTr(title));
    auto *c = new QVBoxLayout(dialog);
    auto *heading = new QLabel(zarnTr(title));
    heading->setFont(ZarnKitStyle::textFont(17, 700));
    c->addWidget(heading);
    c->addWidget(bodyText(zarnTr(text), QStringLiteral("policy-dialog-text")));
    auto *close = new QPushButton(zarnTr(QStringLiteral("Kapat")));
    close->setObjectName(QStringLiteral("policy-dialog-close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    c->addWidget(close, 0, Qt::AlignRight);
    // Makes the dialog modal for its window without a nested event loop, in contrast to exec().
    dialog->open();
}

// Builds the dialog, waits until it is finished and applies the choice. Everything up to the wait
// runs in the caller's turn. Afterwards the tab may be gone, so the last part uses only locals of
// the coroutine, the locale and the guarded pointer.
QCoro::Task<void> ZarnSettingsTab::chooseLanguage()
{
    QPointer<ZarnSettingsTab> self = this;
    auto &locale = ZarnLocale::instance();
    // Guarded because the window owns the dialog and may destroy it during the wait.
    QPointer<QDialog> dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("settings-language-picker-dialog"));
    const QString title = locale.text(QStringLiteral("language"), QStringLiteral("Uygulama Dili"));
    dialog->setWindowTitle(title);
    auto *c = new QVBoxLayout(dialog);
    auto *heading = new QLabel(title);
    heading->setFont(ZarnKitStyle::textFont(17, 700));
    c->addWidget(heading);
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("language-search-field"));
    search->setPlaceholderText(locale.text(QStringLiteral("search_language_hint"), QStringLiteral("Dil ara (Türkçe, English, Deutsch...)")));
    c->addWidget(search);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    // A fixed size keeps the dialog from growing with the number of languages or shrinking while
    // the search hides entries.
    scroll->setFixedSize(360, 420);
    auto *entries = new QWidget;
    auto *el = new QVBoxLayout(entries);
    // No value means that the language follows the device; this is what marks the automatic entry
    // below.
    const std::optional<QString> chosen = locale.selected();
    // Carries the clicked code from the button handlers to the part after the wait; handlers and
    // coroutine share ownership, so neither depends on the other's lifetime. It starts empty, and
    // empty is also the code of the automatic entry. It can therefore not tell "cancelled" from
    // "automatic"; the dialog result does that.
    const auto choice = std::make_shared<QString>();
    // Makes one entry as a button with up to two lines. A checked entry titled "Deutsch" with the
    // subtitle "German (de)" reads "✓ Deutsch" and below it "German (de)". The lambda itself runs
    // only during the build, while the click handler inside it copies what it needs for later.
    const auto option = [&](const QString &name, const QString &titleText, const QString &subtitle, bool checked, const QString &code) {
        auto *b = new QPushButton((checked ? QStringLiteral("✓ ") : QString()) + titleText + (subtitle.isEmpty() ? QString() : QLatin1Char('\n') + subtitle));
        b->setObjectName(name);
        // A list entry in the kit's look, its text from the left.
        b->setProperty("zarnListEntry", true);
        // The checked state and the code are also kept as properties, so they can be read without
        // taking the button text apart.
        b->setProperty("selectedLanguage", checked);
        b->setProperty("code", code);
        // The code is stored before accept(), because accept() emits the signal that the coroutine
        // waits for, and the coroutine reads the code once it resumes.
        QObject::connect(b, &QPushButton::clicked, dialog, [dialog, choice, code] {
            *choice = code;
            dialog->accept();
        });
        el->addWidget(b);
        return b;
    };
    // The automatic entry has an empty code and is checked when nothing was chosen. Its subtitle
    // names the language detected on the device.
    option(QStringLiteral("lang-option-auto"), locale.text(QStringLiteral("system"), QStringLiteral("Otomatik (Cihaz Dili)")),
           zarnTrf(QStringLiteral("Algılanan: {0}"), {locale.displayNameFor(locale.deviceLanguage())}), !chosen.has_value(), QString());
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    el->addWidget(divider);
    // What the search needs to know about a button. The button belongs to the list widget and is
    // not owned here; name and english may be empty.
    struct Entry {
        QPushButton *button;
        QString code, name, english;
    };
    // Shared with the search handler, which needs the list for as long as the dialog is open. The
    // automatic entry is left out, so it stays visible whatever is typed.
    auto filterable = std::make_shared<std::vector<Entry>>();
    for (const auto &[code, meta] : locale.locales()) {
        const bool isMap = meta.is_object();
        // Yields an empty string when the metadata is not an object, lacks the key or holds
        // something other than a string. The checks must come first: operator[] on a const JSON
        // object requires the key to exist, and get() throws on a wrong type. The metadata is
        // captured under a new name because a structured binding cannot be captured directly
        // before C++20.
        const auto field = [&, &m = meta](const char *key) {
            return isMap && m.contains(key) && m[key].is_string() ? QString::fromStdString(m[key].get<std::string>()) : QString();
        };
        const QString name = field("name");
        const QString english = field("english");
        // A language without a usable name is still offered, under its code.
        const QString shown = isMap && !name.isEmpty() ? name : code;
        // Gives "German (de)" for the code de with the English name German; without English
        // metadata the entry has a single line.
        const QString subtitle = isMap && meta.contains("english") ? english + QStringLiteral(" (") + code + QLatin1Char(')') : QString();
        auto *b = option(QStringLiteral("lang-option-") + code, shown, subtitle, chosen && *chosen == code, code);
        filterable->push_back({b, code, name, english});
    }
    // Takes up the space left when the search hides entries, so the remaining ones stay at the
    // top.
    el->addStretch(1);
    scroll->setWidget(entries);
    c->addWidget(scroll);
    // Hides and shows the existing buttons instead of rebuilding them, so check marks and click
    // handlers stay as they are.
    QObject::connect(search, &QLineEdit::textChanged, dialog, [filterable](const QString &text) {
        // Surrounding spaces and letter case do not count: " DEU" becomes "deu" and finds
        // "Deutsch", "ger" finds it by its English name and "de" by its code. A blank search shows
        // every entry again.
        const QString q = text.trimmed().toLower();
        for (const auto &e : *filterable)
            e.button->setVisible(q.isEmpty() || e.code.toLower().contains(q) || e.name.toLower().contains(q) || e.english.toLower().contains(q));
    });
    auto *close = new QPushButton(locale.text(QStringLiteral("back"), QStringLiteral("Kapat")));
    close->setObjectName(QStringLiteral("language-dialog-close"));
    // Ends the dialog as rejected, so the language stays as it was.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    c->addWidget(close, 0, Qt::AlignRight);
    // Returns immediately. No result can slip through before the wait below, since clicks are
    // handled by the event loop, which gets its turn only after the coroutine is suspended.
    dialog->open();
    // Waits for finished and not for accepted, because finished also comes after the close button,
    // Escape or closing the window. Waiting for accepted would leave the coroutine suspended after
    // a cancel.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // Deleted only now: a dialog deleted on close can take the queued resumption with it.
    if (dialog)
        dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return;
    // An empty code reaches choose() as well; it comes from the automatic entry.
    const QString code = *choice;
    auto apply = ZarnLocale::instance().choose(code);
    // The rebuild has to come after this wait, so that the pages are built with the new language
    // and not the old one. It goes through the state and not through refresh(), as the language
    // concerns more than this tab.
    co_await std::move(apply);
    if (self)
        self->state().rebuild();
}

} // namespace zarn
