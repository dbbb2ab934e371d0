/*
 * Runs a chat page in which a typed message gets its answer within the same call, with optional
 * speech. The controller keeps the language and the messages; the page keeps whether speech is on
 * and whether it started some. It listens to no controller signal, so each action that alters the
 * controller calls rebuild afterwards to redraw texts, direction and message list. Speech goes
 * through one pair of methods that track what this page started.
 */
#include "security/ui/mobile_ai_screen.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/platform.h"
#include "platform/speech.h"
#include "security/mobile_ai_client_controller.h"
#include "security/priority24_language_registry.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarn {
namespace {

QLabel *label(const QString &text, QWidget *parent, const QString &key = {}, const QString &style = {})
{
    auto *l = new QLabel(text, parent);
    if (!key.isEmpty())
        l->setObjectName(key);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("QLabel { color: #E2E8F0; %1 }").arg(style));
    return l;
}

} // namespace

Zarn0796MobileAiScreen::Zarn0796MobileAiScreen(std::shared_ptr<ZarnMobileAiClientController> controller, QWidget *parent)
    : QWidget(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("mobile-ai-screen"));
    setStyleSheet(QStringLiteral("QWidget#mobile-ai-screen { background: #0B1120; }"));
    auto *layout = new QVBoxLayout(this);
    m_appBar = new ZarnAppBar(this, QString());
    layout->addWidget(m_appBar);
    QLabel *boundary = label(zarnTr(QStringLiteral("Asistan cüzdanınızı imzalayamaz ve kurtarma ifadenizi okuyamaz.")), this,
                             QStringLiteral("ai_security_boundary_badge"),
                             QStringLiteral("color: #22C55E; border: 1px solid #22C55E; border-radius: 10px; padding: 4px;"));
    // The boundary's codes are for support, after the words.
    boundary->setToolTip(zarnWithCode(boundary->text(), QStringLiteral("AI_NO_WALLET_SIGNING_ACCESS · SEED_READ_FORBIDDEN")));
    layout->addWidget(boundary);
    m_languages = new QComboBox(this);
    m_languages->setObjectName(QStringLiteral("ai_24lang_selector"));
    // The code is stored as item data, so the handler and rebuild find a language by code and not
    // by row.
    for (const auto &spec : ZarnPriority24LanguageRegistry::all())
        m_languages->addItem(spec.nativeName + QStringLiteral(" (") + spec.code + QLatin1Char(')'), spec.code);
    // activated fires on a user's choice only; rebuild sets the row itself and doesn't come back
    // here.
    connect(m_languages, &QComboBox::activated, this, [this](int i) {
        m_controller->setLanguage(m_languages->itemData(i).toString());
        rebuild();
    });
    layout->addWidget(m_languages);
    m_greeting = label(QString(), this, QStringLiteral("ai_greeting_text"));
    layout->addWidget(m_greeting);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("ai_chat_input"));
    connect(m_input, &QLineEdit::returnPressed, this, &Zarn0796MobileAiScreen::submitUserText);
    layout->addWidget(m_input);
    auto *buttons = new QHBoxLayout;
    // The send label comes from the language table, not from the translation tables.
    const QString buttonStyle = QStringLiteral("QPushButton { color: white; background: #0F172A; border: 1px solid #22D3EE;"
                                               " border-radius: 10px; padding: 10px; }");
    m_send = new QPushButton(this);
    m_send->setObjectName(QStringLiteral("btn_ai_send"));
    m_send->setStyleSheet(buttonStyle);
    connect(m_send, &QPushButton::clicked, this, &Zarn0796MobileAiScreen::submitUserText);
    m_voice = new QPushButton(this);
    m_voice->setObjectName(QStringLiteral("btn_ai_voice_toggle"));
    m_voice->setStyleSheet(buttonStyle);
    connect(m_voice, &QPushButton::clicked, this, [this] {
        m_speechEnabled = !m_speechEnabled;
        // Switching off also ends what is being spoken; switching on waits for the next answer.
        if (!m_speechEnabled)
            stopSpeech();
        rebuild();
    });
    auto *barge = new ZarnGlassButton(QStringLiteral("Barge-In / Durdur"), QStringLiteral("stop_circle"), [this] {
        // Stops the sound and informs the controller, but leaves the voice setting as it was.
        stopSpeech();
        (void)m_controller->handleUserBargeIn();
        rebuild();
    }, 46, this);
    barge->setObjectName(QStringLiteral("btn_ai_barge_in"));
    auto *clear = new ZarnGlassButton(QStringLiteral("Hafızayı Temizle"), QStringLiteral("delete_sweep"), [this] {
        // The message labels hold copies of the text, so they stay on screen until rebuild runs.
        m_controller->clearAllMemory();
        rebuild();
    }, 46, this);
    clear->setObjectName(QStringLiteral("btn_ai_clear_memory"));
    buttons->addWidget(m_send);
    buttons->addWidget(m_voice);
    buttons->addWidget(barge);
    buttons->addWidget(clear);
    layout->addLayout(buttons);
    m_messages = new QVBoxLayout;
    layout->addLayout(m_messages);
    layout->addStretch();
    // Last, because it writes to the widgets created above; it also gives the app bar, the
    // greeting and the send and voice buttons their first text.
    rebuild();
}

// Speech runs in the platform, not in this widget, and could go on after the page is closed.
Zarn0796MobileAiScreen::~Zarn0796MobileAiScreen() { stopSpeech(); }

void Zarn0796MobileAiScreen::rebuild()
{
    const ZarnPriorityLanguageSpec &spec = ZarnPriority24LanguageRegistry::byCode(m_controller->languageCode());
    // Set from the language on each run, so going from a right-to-left language back to another
    // resets it.
    setLayoutDirection(spec.rtl ? Qt::RightToLeft : Qt::LeftToRight);
    m_appBar->setShownTitle(QStringLiteral("ZARN AI · ") + spec.nativeName);
    m_languages->setCurrentIndex(m_languages->findData(spec.code));
    m_greeting->setText(spec.greeting);
    m_input->setPlaceholderText(spec.walletLabel);
    m_input->setAccessibleName(spec.walletLabel);
    m_send->setText(spec.sendLabel);
    m_voice->setText(zarnTr(m_speechEnabled ? QStringLiteral("Ses: Açık") : QStringLiteral("Ses: Kapalı")));
    // takeAt only detaches the layout item; the label belongs to the page, so it has to be deleted
    // separately or old messages would remain visible.
    while (QLayoutItem *item = m_messages->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto messages = m_controller->messages();
    for (int i = 0; i < messages.size(); ++i)
        m_messages->addWidget(label(messages[i].role + QStringLiteral(": ") + messages[i].text, this,
                                    QStringLiteral("ai_message_%1").arg(i)));
}

void Zarn0796MobileAiScreen::submitUserText()
{
    // Blank input returns here, before the field is cleared or anything is sent.
    const QString text = m_input->text().trimmed();
    if (text.isEmpty())
        return;
    // The greeting of the language shown, before the message may change it.
    const QString shownLanguage = ZarnPriority24LanguageRegistry::byCode(m_controller->languageCode()).code;
    (void)m_controller->sendUserMessage(m_controller->ownerAccountId(), text);
    const QString answer = ZarnMobileAiClientController::answerFor(text, shownLanguage);
    m_controller->appendAssistantStreamResponse(QStringList{answer}, m_speechEnabled);
    speakIfEnabled(answer);
    m_input->clear();
    rebuild();
}

void Zarn0796MobileAiScreen::speakIfEnabled(const QString &text)
{
    if (!m_speechEnabled || text.trimmed().isEmpty())
        return;
    // Ends an earlier answer first, so two don't overlap; this holds even if the new text then
    // gives no command.
    stopSpeech();
    const auto command = speechCommandFor(text);
    if (!command)
        return;
    // Keeps the result of start: if it is false, a later stopSpeech does nothing.
    m_speaking = Platform::speech().start(*command);
}

void Zarn0796MobileAiScreen::stopSpeech()
{
    if (!m_speaking)
        return;
    // Cleared before the call, so a second stopSpeech returns early. Without the flag the page
    // would also stop speech it hadn't started.
    m_speaking = false;
    Platform::speech().stop();
}

} // namespace zarn
