/*
 * Builds the encrypted backup screen and answers its state's questions. The constructor lays out
 * the widgets with no text in the labels and no callbacks on the buttons, and render() fills both
 * in from DemoBackupPageState. A tap starts work in the state, which reports back through its
 * changed signal, so render() runs again and shows the busy bar, the message and the counts. When
 * the state needs a password or a confirmation it calls back into the page, which opens the dialog
 * over itself.
 */
#include "records/ui/backup_page.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"
#include "records/ui/records_dialogs.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace zarn {

// The page hands itself to the state twice: first as the DemoBackupDialogs it asks for passwords
// and confirmations, last as the QObject parent that deletes it. The base is private, so this
// conversion works only inside the class.
DemoBackupPage::DemoBackupPage(const std::vector<DemoActivity> &activities, const std::vector<DemoContact> &contacts,
                               DemoBackupPageState::RestoreCallback restore, engine::BinaryMessenger *messenger,
                               SecureKeyValueStore store, QWidget *parent)
    : QWidget(parent),
      m_state(new DemoBackupPageState(activities, contacts, std::move(restore), this, messenger, std::move(store), this))
{
    setObjectName(QStringLiteral("backup-page"));
    QVBoxLayout *column = buildPageFrame(this, QStringLiteral("Şifreli yedekleme"), QStringLiteral("ZARN Backup Page"));
    column->addWidget(new ZarnGlassCard(pageText(zarnTr(QStringLiteral(
        "Bu yedek yalnızca bu cihazdaki işlem kayıtlarını ve adres defterini içerir. Kasa, 24 kelimelik kurtarma ifadesi, özel anahtar, "
        "zincirdeki bakiye ve yönetici şifresi YEDEKLENMEZ. Kasa kurtarma sistemi ayrıdır. Gerçek para işlemleri kapalıdır.")))));
    m_counts = pageText(QString());
    m_counts->setObjectName(QStringLiteral("backup-counts"));
    column->addWidget(m_counts);
    m_create = new ZarnGlowButton(QStringLiteral("Şifreli yedek dosyası oluştur"), QStringLiteral("save"));
    m_create->setObjectName(QStringLiteral("backup-create"));
    column->addWidget(m_create);
    m_restore = new ZarnGlassButton(QStringLiteral("Şifreli yedeği geri yükle"), QStringLiteral("restore"));
    m_restore->setObjectName(QStringLiteral("backup-restore"));
    column->addWidget(m_restore);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("backup-progress"));
    // An equal minimum and maximum of 0 turns QProgressBar into a moving busy indicator, since the
    // work reports no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);
    m_message = pageText(QString(), 14, true);
    m_message->setObjectName(QStringLiteral("backup-message"));
    m_messageCard = new ZarnGlassCard(m_message);
    column->addWidget(m_messageCard);
    column->addStretch(1);
    // render() dereferences each widget pointer set above, so the connection and the first call
    // come after the whole layout.
    connect(m_state, &DemoBackupPageState::changed, this, &DemoBackupPage::render);
    render();
}

void DemoBackupPage::render()
{
    // Two counts, each with its own plural form.
    m_counts->setText(zarnTrf(QStringLiteral("{0} · {1}"), {zarnTrn(QStringLiteral("{0} işlem"), m_state->activities().size()),
                                                             zarnTrn(QStringLiteral("{0} kayıtlı alıcı"), m_state->contacts().size())}));
    const bool busy = m_state->busy();
    // Kit buttons are enabled exactly when they carry a callback.
    if (busy) {
        // Both taps are cleared together, so neither a second backup nor a restore can be started
        // from here while one operation runs.
        m_create->setOnTap({});
        m_restore->setOnTap({});
    } else {
        m_create->setOnTap([this] { m_state->createBackup(); });
        m_restore->setOnTap([this] { m_state->restoreBackup(); });
    }
    m_progress->setVisible(busy);
    m_message->setText(m_state->message());
    // The card is hidden rather than the label inside it, which would leave an empty frame on the
    // page.
    m_messageCard->setVisible(!m_state->message().isEmpty());
}

// Not a coroutine itself: it returns the dialog's task for the state to await, with this page as
// the dialog's parent.
QCoro::Task<std::optional<QString>> DemoBackupPage::passwordDialog(bool newPassword, Verify verify)
{
    return DemoBackupPasswordDialog::ask(this, newPassword, std::move(verify));
}

QCoro::Task<bool> DemoBackupPage::confirm(QString title, QString text, QString confirmLabel)
{
    return recordsConfirm(this, std::move(title), std::move(text), std::move(confirmLabel));
}

} // namespace zarn
