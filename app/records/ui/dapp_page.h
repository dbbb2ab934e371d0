#pragma once

#include "records/dapp_page_controller.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;

namespace zarn {

class ZarnKitButton;
class ZarnVaultLockedPageFrame;

// The dApp connection sandbox: origin, network and explicit approval judged locally,
// a signing-request preview, and the way into the permission centre.
class DemoDappPage : public QWidget {
    Q_OBJECT
public:
    // `onClose` empty: the page leaves the navigation stack.
    explicit DemoDappPage(ZarnObservableValue<bool> &vaultUnlocked, std::function<void()> onClose = {}, QWidget *parent = nullptr);
    ~DemoDappPage() override;

    DemoDappPageState *state() const { return m_state; }

private:
    void render();

    DemoDappPageState *m_state;
    std::unique_ptr<ZarnVaultLockedPageFrame> m_frame;
    QCheckBox *m_explicit = nullptr;
    QLabel *m_session = nullptr;
    QLabel *m_result = nullptr;
    ZarnKitButton *m_disconnect = nullptr;
};

} // namespace zarn
