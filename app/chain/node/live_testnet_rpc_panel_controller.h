#pragma once

#include "chain/node/live_testnet_snapshot.h"
#include "frame/tasks/background_task_registry.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

// One line of the panel's body.
struct ZarnRpcPanelLine {
    QString text;
    bool alert = false; // red and bold
};

// State and logic of the live test-node RPC panel: the demo account, the refresh
// that supersedes the one before it, and the body texts for the current state.
class ZarnLiveTestnetRpcPanelController : public QObject {
    Q_OBJECT
public:
    using Fetcher = std::function<QCoro::Task<ZarnLiveTestnetRpcSnapshot>(QString address, QString endpoint)>;
    static constexpr const char *kRefreshTask = "wallet_rpc_refresh";
    static constexpr int kMaxTokenLines = 10;

    struct DemoAccount {
        QString label; // Turkish source
        QString address;
    };
    static const std::vector<DemoAccount> &demoAccounts();

    explicit ZarnLiveTestnetRpcPanelController(QString endpoint, QObject *parent = nullptr);
    ~ZarnLiveTestnetRpcPanelController() override;

    // Replaces the snapshot read (tests); the default is the node client's.
    void setFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }

    // The state's creation: the first refresh.
    void start();
    // The panel leaves the screen: the running refresh is cancelled.
    void dispose();

    QCoro::Task<void> refresh(bool forceFresh = false);
    void switchAccount(int index);

    const QString &endpoint() const { return m_endpoint; }
    int selectedIndex() const { return m_selected; }
    QString activeAddress() const;
    int refreshGeneration() const { return m_generation; }
    bool loading() const { return m_loading; }
    bool connected() const { return m_snapshot && m_snapshot->connected; }
    const std::optional<ZarnLiveTestnetRpcSnapshot> &lastSnapshot() const { return m_snapshot; }
    ZarnBackgroundTaskRegistry &tasks() { return m_tasks; }

    // Translated body lines for the current state.
    std::vector<ZarnRpcPanelLine> bodyLines() const;

Q_SIGNALS:
    void changed();

private:
    QString m_endpoint;
    ZarnBackgroundTaskRegistry m_tasks;
    int m_selected = 0;
    int m_generation = 0;
    std::optional<ZarnLiveTestnetRpcSnapshot> m_snapshot;
    bool m_loading = true;
    bool m_disposed = false;
    Fetcher m_fetcher;
};

} // namespace zarn
