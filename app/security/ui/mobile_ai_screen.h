#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zarn {

class ZarnAppBar;
class ZarnGlassButton;
class ZarnMobileAiClientController;

// The local assistant: a local conversation in 24 languages, answers read aloud on
// request through the speech seam, and barge-in that stops them.
class Zarn0796MobileAiScreen : public QWidget {
    Q_OBJECT
public:
    explicit Zarn0796MobileAiScreen(std::shared_ptr<ZarnMobileAiClientController> controller, QWidget *parent = nullptr);
    ~Zarn0796MobileAiScreen() override;

    ZarnMobileAiClientController &controller() const { return *m_controller; }
    bool speechEnabled() const { return m_speechEnabled; }

private:
    void rebuild();
    void submitUserText();
    void speakIfEnabled(const QString &text);
    void stopSpeech();

    std::shared_ptr<ZarnMobileAiClientController> m_controller;
    bool m_speechEnabled = false;
    bool m_speaking = false;
    ZarnAppBar *m_appBar = nullptr;
    QComboBox *m_languages = nullptr;
    QLabel *m_greeting = nullptr;
    QLineEdit *m_input = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_voice = nullptr;
    QVBoxLayout *m_messages = nullptr;
};

} // namespace zarn
