/*
 * Builds the demo dApp page, where a site, a network and an explicit approval are judged locally
 * and a message can be previewed as text. Edits are written straight into DemoDappPageState, and
 * the buttons then ask the state to act on what it holds. The state's changed signal and the
 * vault's own signal both lead to render(), which switches the frame between locked and unlocked
 * and refreshes the lines, the approval box and the disconnect button.
 */
#include "records/ui/dapp_page.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"
#include "records/ui/permission_page.h"
#include "records/ui/vault_locked_page_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace zarn {

// The vault flag is taken by reference and also connected to below, so it has to exist before the
// page does.
DemoDappPage::DemoDappPage(ZarnObservableValue<bool> &vaultUnlocked, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_state(new DemoDappPageState(vaultUnlocked, this))
{
    setObjectName(QStringLiteral("dapp-page"));
    // The frame comes first because it supplies both the app bar looked up next and the content
    // column the controls go into.
    m_frame = std::make_unique<ZarnVaultLockedPageFrame>(
        this, QStringLiteral("dApp Güvenliği · DEMO"), QStringLiteral("ZARN Demo dApp Page"),
        QStringLiteral("Kasa kilitli. Demo dApp erişimi kapatıldı."), QStringLiteral("dapp-locked-text"),
        QStringLiteral("Gerçek WalletConnect, RPC, blockchain bağlantısı, işlem veya imza YOK."));
    // An empty onClose leaves the bar's back action as the frame set it up.
    if (onClose)
        if (auto *bar = ZarnAppBar::of(this))
            bar->setOnBack(std::move(onClose));
    QVBoxLayout *c = m_frame->content();

    // QPointer becomes null when the page is destroyed, so a callback that runs later sees that
    // and returns. The notifier is tested too, because it is dereferenced to build the permission
    // page.
    QPointer<DemoDappPage> self(this);
    auto *permissions = new ZarnGlassButton(QStringLiteral("İzin Merkezi ve Güvenlik Kayıtları · DEMO"), QStringLiteral("admin_panel_settings"), [self] {
        if (!self || !self->m_state->vaultNotifier())
            return;
        zarnOpenPage(self, new DemoPermissionPage(*self->m_state->vaultNotifier()));
    });
    permissions->setObjectName(QStringLiteral("dapp-open-permissions"));
    c->addWidget(permissions);

    c->addWidget(pageText(zarnTr(QStringLiteral("Site adresi (HTTPS)")), 12));
    auto *origin = new QLineEdit(m_state->origin);
    origin->setObjectName(QStringLiteral("dapp-origin-field"));
    connect(origin, &QLineEdit::textChanged, this, [this](const QString &t) { m_state->origin = t; });
    c->addWidget(origin);

    c->addWidget(pageText(zarnTr(QStringLiteral("İzin verilen ağ")), 12));
    auto *network = new QComboBox;
    network->setObjectName(QStringLiteral("dapp-network"));
    network->addItems(DemoDappPolicy::allowedNetworks());
    // Connected after the items are added: the first item becomes current during filling, and that
    // change must not write to the state.
    connect(network, &QComboBox::currentTextChanged, this, [this](const QString &t) { m_state->network = t; });
    c->addWidget(network);

    m_explicit = new QCheckBox(zarnTr(QStringLiteral("Bu site ve ağ için demo bağlantısını açıkça onaylıyorum")));
    m_explicit->setObjectName(QStringLiteral("dapp-explicit-approval"));
    m_explicit->setStyleSheet(QStringLiteral("color: #E6F1FF;"));
    // setChecked() in render() also fires this, but it writes back the value just read from the
    // state, so nothing loops.
    connect(m_explicit, &QCheckBox::toggled, this, [this](bool on) { m_state->explicitApproval = on; });
    c->addWidget(m_explicit);

    // The button callbacks hold a guarded pointer to the state rather than the page, and do
    // nothing once the state is gone.
    QPointer<DemoDappPageState> state = m_state;
    auto *connectButton = new ZarnGlowButton(QStringLiteral("Demo bağlantıyı değerlendir"), QStringLiteral("link"), [state] {
        if (state)
            state->connectSession();
    });
    connectButton->setObjectName(QStringLiteral("dapp-connect-button"));
    c->addWidget(connectButton);

    m_session = pageText(QString(), 14);
    m_session->setObjectName(QStringLiteral("dapp-session-line"));
    c->addWidget(m_session);

    m_disconnect = new ZarnGlassButton(QStringLiteral("Bağlantıyı iptal et"), QStringLiteral("link_off"));
    m_disconnect->setObjectName(QStringLiteral("dapp-disconnect-button"));
    c->addWidget(m_disconnect);

    c->addWidget(pageText(zarnTr(QStringLiteral("İmza isteği önizlemesi (yalnızca metin)")), 12));
    // The sample message is the product's own text: offered in the user's language.
    m_state->message = zarnTr(m_state->message);
    auto *message = new QPlainTextEdit(m_state->message);
    message->setObjectName(QStringLiteral("dapp-message-field"));
    // Room for three lines of text plus 16 pixels: a line spacing of 18 gives 18 * 3 + 16 = 70.
    message->setFixedHeight(message->fontMetrics().lineSpacing() * 3 + 16);
    // Capturing the raw editor pointer is fine because the editor is the sender: its connection
    // ends with it.
    connect(message, &QPlainTextEdit::textChanged, this, [this, message] { m_state->message = message->toPlainText(); });
    c->addWidget(message);

    auto *preview = new ZarnGlassButton(QStringLiteral("Mesajı güvenlik kontrolünden geçir"), QStringLiteral("fact_check"), [state] {
        if (state)
            state->preview();
    });
    preview->setObjectName(QStringLiteral("dapp-preview-button"));
    c->addWidget(preview);

    m_result = pageText(QString(), 14, true);
    m_result->setObjectName(QStringLiteral("dapp-result"));
    c->addWidget(m_result);

    // Closes the frame with its footnote, after the content column has received its last widget.
    m_frame->finish(QStringLiteral("Kasa kilitlendiğinde bu sayfa kapanır ve yerel bağlantı oturumu bellekten kaldırılır. Bu kontrol gerçek "
                                   "bir dApp kimlik doğrulaması veya phishing garantisi değildir."));

    connect(m_state, &DemoDappPageState::changed, this, &DemoDappPage::render);
    // The lock state can change without any action on this page, so the vault is a second trigger
    // for render().
    connect(&vaultUnlocked, &ZarnObservableSignal::changed, this, &DemoDappPage::render);
    render();
}

// Defined here, where ZarnVaultLockedPageFrame is a complete type; the header only declares it,
// and unique_ptr needs the full type to delete it.
DemoDappPage::~DemoDappPage() = default;

void DemoDappPage::render()
{
    // m_frame picks the locked or unlocked view; the rest of render() runs in both cases, so the
    // hidden controls stay in step with the state.
    m_frame->showUnlocked(m_state->vaultUnlocked());
    if (m_explicit->isChecked() != m_state->explicitApproval)
        m_explicit->setChecked(m_state->explicitApproval);
    // The state keeps its lines in Turkish; shown translated.
    m_session->setText(m_state->shownSessionLine().shown());
    m_result->setText(m_state->shownResult().shown());
    QPointer<DemoDappPageState> state = m_state;
    // The button gets a callback only while a session is connected; with an empty one there is
    // nothing to tap.
    m_disconnect->setOnTap(m_state->session().connected() ? ZarnKitButton::Callback([state] {
        if (state)
            state->disconnectSession();
    })
                                                          : ZarnKitButton::Callback());
}

} // namespace zarn
