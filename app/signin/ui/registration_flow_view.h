#pragma once

#include "signin/onboarding_controller.h"
#include "wallet/vault/vault_account_meta.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;
class QFrame;

namespace zarn {

class ZarnRegistrationFlowController;

// The 24 words in 4 columns from 560 logical pixels of its own width on, else 3.
class ZarnRegistrationWordGrid final : public QWidget {
    Q_OBJECT
public:
    explicit ZarnRegistrationWordGrid(QStringList words, QWidget *parent = nullptr);
    static int columnsForWidth(int width) { return width >= 560 ? 4 : 3; }
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout(int columns);
    QList<QLabel *> m_cells;
    int m_columns = 0;
};

// The registration wizard: step header, status banner and the card of the
// onboarding controller's step. The vault gate gives each fresh registration a new
// view; the onboarding controller is the gate's and outlives it.
class ZarnRegistrationFlowView final : public QWidget {
    Q_OBJECT
public:
    using BackCallback = std::function<void()>;
    using CompletionCallback = std::function<void(VaultAccountMeta account, bool biometricEnabled)>;

    ZarnRegistrationFlowView(ZarnOnboardingController &onboarding, bool biometricAvailable, BackCallback onBack,
                             CompletionCallback onComplete, QWidget *parent = nullptr);
    ~ZarnRegistrationFlowView() override;

    ZarnRegistrationFlowController *controller() const { return m_controller; }
    QWidget *currentCard() const { return m_card; }
    ZarnOnboardingStep cardStep() const { return m_cardStep; }

    // The copy warning of the phrase; yes copies, no leaves the clipboard alone.
    void openCopyWarning();
    // The terms of use or the privacy policy that the consent box refers to.
    void openTermsDocument(bool privacy);

private:
    void refresh();
    void rebuildCard();
    void scrollToTop();
    QWidget *buildCredentialsCard();
    QWidget *buildBackupCard();
    QWidget *buildConfirmCard();
    QWidget *buildAuthenticatorCard();
    QWidget *buildSuccessCard();
    QWidget *buildEmailCard();
    QWidget *buildPhoneCard();

    ZarnRegistrationFlowController *m_controller;
    QWidget *m_header = nullptr;
    QLabel *m_stepLabel = nullptr;
    QList<QFrame *> m_segments;
    QWidget *m_backButton = nullptr;
    QLabel *m_banner = nullptr;
    QVBoxLayout *m_cardHolder = nullptr;
    QPointer<QWidget> m_card;
    ZarnOnboardingStep m_cardStep = ZarnOnboardingStep::credentials;
    bool m_hasCard = false;
    std::function<void()> m_refreshCard;
};

} // namespace zarn
