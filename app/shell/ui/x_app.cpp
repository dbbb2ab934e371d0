/*
 * Builds the root widget and keeps its look in step with the application. The constructor puts a
 * navigator in a margin-free layout, pushes the gate chain as the first route and then runs
 * applyShell(), which sets palette, style sheet and scaled font. A font change or rebuild() runs
 * applyShell() again, always starting from m_baseFont. If the style sheet is held back at
 * start-up, paintEvent() fills the background itself and queues the release.
 */
#include "shell/ui/x_app.h"

#include "shell/ui/ledger_gate.h"
#include "frame/ui/navigator.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/theme.h"
#include "home/ui/home.h"
#include "signin/ui/registration_gate_wiring.h"
#include "signin/ui/vault_gate.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zarn {
namespace {

QPointer<ZarnXApp> &currentRoot()
{
    static QPointer<ZarnXApp> root;
    return root;
}

} // namespace

ZarnXApp::ZarnXApp(int initialTabIndex, QWidget *parent) : ZarnXApp(initialTabIndex, Options{}, parent) {}

ZarnXApp::ZarnXApp(int initialTabIndex, Options options, QWidget *parent)
    : QWidget(parent), m_initialTabIndex(initialTabIndex), m_options(std::move(options)), m_baseFont(QApplication::font())
{
    setObjectName(QStringLiteral("zarn-x-app"));
    setWindowTitle(QStringLiteral("ZARN X"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_navigator = new ZarnNavigator(this);
    VaultGate::navigationKey().attach(m_navigator);
    const int tab = initialTabIndex;
    // The home screen is made when the gate calls this factory, not here, so the tab index is
    // captured by value.
    auto *gate = new VaultGate(
        [tab](ZarnConfirm confirm, ZarnOnLock onLock) -> QWidget * {
            return new ZarnHome(std::move(confirm), std::move(onLock), tab);
        },
        withZarnRegistration(VaultGateServices()));
    m_ledgerGate = new ZarnDebugKw1LedgerGate(gate);
    m_navigator->push(m_ledgerGate);
    layout->addWidget(m_navigator);

    applyShell();
    currentRoot() = this;
}

ZarnXApp::~ZarnXApp()
{
    // A newer root may have registered itself before this one is destroyed; its entry must then
    // stay.
    if (currentRoot() == this)
        currentRoot() = nullptr;
}

ZarnXApp *ZarnXApp::current() { return currentRoot(); }

double ZarnXApp::clampTextScale(std::optional<double> platformScale)
{
    // NaN would pass through std::clamp unchanged, so non-finite values count as no scaling.
    // Otherwise 2.0 becomes 1.35 and 0.5 becomes 0.85.
    if (!platformScale || !std::isfinite(*platformScale))
        return 1.0;
    return std::clamp(*platformScale, kMinTextScale, kMaxTextScale);
}

void ZarnXApp::applyShell()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // With a style sheet Qt stops handing fonts down unless told to; the text
        // scale set on the root must reach every route.
        QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
        QApplication::setPalette(theme::palette());
        // The exchange uses the option up, so a later applyShell() applies the sheet directly.
        if (std::exchange(m_options.styleSheetAfterFirstPaint, false) && qApp->styleSheet().isEmpty())
            theme::holdStyleSheet();
        else
            theme::applyStyleSheet();
        ZarnKeyboardRules::install();
    }
    setPalette(theme::palette());
    m_textScale = clampTextScale(m_options.platformTextScale ? m_options.platformTextScale() : std::nullopt);
    // Scaling starts from the unscaled base font, so repeated calls do not compound: 10 pt at 1.35
    // is 13.5 pt each time. A font sized in pixels reports no point size and is rounded instead,
    // to at least 1.
    QFont f = m_baseFont;
    if (f.pointSizeF() > 0)
        f.setPointSizeF(m_baseFont.pointSizeF() * m_textScale);
    else if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, int(std::lround(m_baseFont.pixelSize() * m_textScale))));
    setFont(f);
}

bool ZarnXApp::event(QEvent *event)
{
    // The comparison ignores events that bring no new font.
    if (event->type() == QEvent::ApplicationFontChange && QApplication::font() != m_baseFont) {
        m_baseFont = QApplication::font();
        applyShell();
    }
    return QWidget::event(event);
}

void ZarnXApp::paintEvent(QPaintEvent *event)
{
    if (theme::styleSheetHeld()) {
        // The sheet's rule for the root, until the sheet itself is set.
        QPainter(this).fillRect(event->rect(), QColor::fromRgba(theme::kBackground));
        // Once this frame is out, everything is polished and drawn again under it.
        if (!std::exchange(m_releaseQueued, true))
            QMetaObject::invokeMethod(this, [] { theme::releaseStyleSheet(); }, Qt::QueuedConnection);
    }
    QWidget::paintEvent(event);
}

void ZarnXApp::rebuild()
{
    applyShell();
    // Qt hands a language change on to every child itself.
    QEvent change(QEvent::LanguageChange);
    // sendEvent() is synchronous: the widgets have handled the change before rebuilt() is emitted.
    QCoreApplication::sendEvent(this, &change);
    ++m_rebuilds;
    Q_EMIT rebuilt();
}

void ZarnXApp::setLayoutDirectionForLanguage(Qt::LayoutDirection direction)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(direction);
    setLayoutDirection(direction);
}

} // namespace zarn
