#pragma once

#include <QWidget>

#include <functional>

namespace zarn {

// The first locked screen on a device without a wallet: the brand header, the
// pending-registration notice when there is one, and sign in, create account and
// recover. Stateless: presses go to the callbacks.
class ZarnWelcomeView final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onSignIn;
        std::function<void()> onCreateAccount;
        std::function<void()> onRecoverWallet;
        std::function<void()> onResumeRegistration;
    };

    ZarnWelcomeView(Callbacks callbacks, bool hasPendingRegistration, QWidget *parent = nullptr);
};

} // namespace zarn
