#pragma once

#include "frame/seams/gate_callbacks.h"
#include "home/home_services.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

#include <qcoro/qcorotask.h>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace zarn {

class ZarnHomeState;
class ZarnNavigator;
class ZarnSettingsTab;

// The one screen of the unlocked wallet: the loading or error view until the local
// records are open, then the app bar, the six tabs with a navigation rail (wide) or
// bar (narrow) and the current tab's page. The state does the work; this view shows
// it, handles Escape and back, shows notices and opens the pages of other parts.
class ZarnHome final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRailMinWidth = 850;
    static constexpr int kWideContentMinWidth = 1280;

    ZarnHome(ZarnConfirm confirm, ZarnOnLock onLock, int initialTabIndex, QWidget *parent = nullptr);
    ZarnHome(ZarnConfirm confirm, ZarnOnLock onLock, int initialTabIndex, ZarnHomeServices services, QWidget *parent = nullptr);
    ~ZarnHome() override;

    int initialTabIndex() const { return m_initialTabIndex; }
    const ZarnConfirm &confirm() const { return m_confirm; }
    const ZarnOnLock &onLock() const { return m_onLock; }
    ZarnHomeState &state() { return *m_state; }

    // Page keys in the order their pages were built.
    const QStringList &pageBuilds() const { return m_pageBuilds; }
    int viewBuilds() const { return m_viewBuilds; }
    QWidget *currentPage() const { return m_pageHost; }
    QWidget *escapeFocus() const { return m_escapeFocus; }
    ZarnNavigator *navigator() const;
    bool isTopRoute() const;

    // The settings tab's ways into other parts; each resolves when its page closed.
    QCoro::Task<void> openAccountSecurityCenter(int initialTab);
    QCoro::Task<void> openSecureVault();
    QCoro::Task<void> openTrustApprovals();
    QCoro::Task<void> openWebsiteLogin();
    QCoro::Task<void> openContacts();
    QCoro::Task<void> openHistory();
    QCoro::Task<void> openNetworks();
    QCoro::Task<void> openBackups();
    QCoro::Task<void> openDappDemo();
    // Starts one of the above without awaiting it.
    void start(QCoro::Task<void> open, const char *origin);

    void handleEscapeKey();
    void handleBack();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildShell();
    QWidget *buildLoadingView();
    QWidget *buildFullView();
    void rebuildView();
    void refreshRecordsView();
    void refreshAppBar();
    void refreshNavigation();
    void refreshPage();
    void applyResponsiveLayout();
    QWidget *buildPage();
    QWidget *buildParticipationHub();
    QCoro::Task<void> pushAndWait(QWidget *page);
    void showUnlockNotice();
    void focusFirstAction();

    ZarnConfirm m_confirm;
    ZarnOnLock m_onLock;
    int m_initialTabIndex;
    std::unique_ptr<ZarnHomeState> m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_localeListener = 0;

    QStackedLayout *m_views = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_fullView = nullptr;
    QWidget *m_escapeFocus = nullptr;
    QLabel *m_recordsStatus = nullptr;
    QWidget *m_recordsError = nullptr;
    QLabel *m_recordsErrorType = nullptr;
    QWidget *m_recordsSpinner = nullptr;

    QLabel *m_appTitle = nullptr;
    QLabel *m_tabLabel = nullptr;
    QToolButton *m_trustButton = nullptr;
    QLabel *m_trustBadge = nullptr;
    QToolButton *m_lockButton = nullptr;
    QWidget *m_rail = nullptr;
    QWidget *m_railDivider = nullptr;
    QWidget *m_bar = nullptr;
    QList<QToolButton *> m_railButtons;
    QList<QToolButton *> m_barButtons;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QLabel *m_banner = nullptr;
    QPointer<QWidget> m_pageHost;
    QPointer<ZarnSettingsTab> m_settings;
    QString m_pageKey;
    QStringList m_pageBuilds;
    int m_viewBuilds = 0;
    bool m_focusFirstActionOnShow = false;
    bool m_pageHadFocus = false; // a control of the page asked for the tab switch
};

} // namespace zarn
