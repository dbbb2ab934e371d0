#include "markets/ui/coin_picker.h"

#include "frame/kit/page_window.h"
#include "frame/ui/navigator.h"
#include "markets/ui/universal_coin_catalog_page.h"
#include "signin/ui/vault_gate.h"

#include <QApplication>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace zarn {
namespace {

// One slot for the whole process, created on first use. It returns a reference so that the setter
// can assign to it.
ZarnCoinPickerStandIn &standInSlot()
{
    static ZarnCoinPickerStandIn standIn;
    return standIn;
}

} // namespace

void setZarnCoinPickerStandIn(ZarnCoinPickerStandIn standIn) { standInSlot() = std::move(standIn); }

QCoro::Task<std::vector<ZarnUniversalCoin>> zarnPickCoins(ZarnCoinPickerRequest request, ZarnNavigator *navigator)
{
    if (const ZarnCoinPickerStandIn standIn = standInSlot()) {
        auto answering = standIn(std::move(request));
        std::vector<ZarnUniversalCoin> answer = co_await std::move(answering);
        co_return answer;
    }
    QPointer<ZarnNavigator> nav = navigator ? navigator : VaultGate::navigationKey().navigator();
    auto *page = new ZarnUniversalCoinCatalogPage(request.mode, request.heldSymbols, request.balances,
                                                  request.multiSelect);
    // Shared by the handler and this coroutine, so it outlives whichever ends first. It stays
    // empty if finished never fires, which callers read as no choice.
    auto result = std::make_shared<std::vector<ZarnUniversalCoin>>();
    QPointer<ZarnUniversalCoinCatalogPage> watched(page);
    if (QWidget *modal = QApplication::activeModalWidget()) {
        // Asked from a sheet or dialog (the pool creation sheet): the stack is below it,
        // so the picker shows above it and its answer goes back to it.
        QObject::connect(page, &ZarnUniversalCoinCatalogPage::finished, page, [result, watched](std::vector<ZarnUniversalCoin> coins) {
            *result = std::move(coins);
            // window() returns the page itself when it is top-level, so only a surrounding window
            // is closed.
            if (watched)
                if (QWidget *window = watched->window(); window != watched)
                    window->close();
        });
        auto shown = ZarnPageWindow::showAndWait(page, modal);
        co_await std::move(shown);
    } else if (nav) {
        QObject::connect(page, &ZarnUniversalCoinCatalogPage::finished, page,
                         [result, nav, watched](std::vector<ZarnUniversalCoin> coins) {
                             *result = std::move(coins);
                             if (!nav || !watched)
                                 return;
                             // Removes pages opened above the picker, then the picker: [home,
                             // picker, detail] ends as [home]. The indexOf() test stops the loop
                             // once the picker has left the stack; otherwise the pages below it
                             // would be popped.
                             while (nav->top() && nav->top() != watched && nav->indexOf(watched) >= 0)
                                 nav->pop();
                             if (nav->top() == watched)
                                 nav->pop();
                         });
        auto waiting = nav->pushAndWait(page);
        co_await std::move(waiting);
    } else {
        // Without a stack the page stands alone and closes itself.
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->resize(720, 820);
        // Connected before the await below, so the result is stored before the coroutine resumes.
        QObject::connect(page, &ZarnUniversalCoinCatalogPage::finished, page,
                         [result](std::vector<ZarnUniversalCoin> coins) { *result = std::move(coins); });
        page->show();
        // Closing the window counts as going back.
        co_await qCoro(page, &ZarnUniversalCoinCatalogPage::finished);
        if (watched)
            watched->close();
    }
    std::vector<ZarnUniversalCoin> out = *result;
    co_return out;
}

// multiSelect keeps its default of false, and only the first coin of the answer is used.
QCoro::Task<std::optional<ZarnUniversalCoin>> zarnPickCoin(ZarnCatalogMode mode, QSet<QString> heldSymbols,
                                                           ZarnBalanceMap balances, ZarnNavigator *navigator)
{
    ZarnCoinPickerRequest request;
    request.mode = mode;
    request.heldSymbols = std::move(heldSymbols);
    request.balances = std::move(balances);
    auto picking = zarnPickCoins(std::move(request), navigator);
    const std::vector<ZarnUniversalCoin> coins = co_await std::move(picking);
    if (coins.empty())
        co_return std::nullopt;
    std::optional<ZarnUniversalCoin> first = coins.front();
    co_return first;
}

} // namespace zarn
