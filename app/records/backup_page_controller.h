#pragma once

#include "platform/file_picker_client.h"
#include "records/demo_backup_codec.h"
#include "records/demo_records.h"
#include "wallet/store/secure_key_value_store.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

// The questions the backup page asks its user; the page answers with its dialogs.
class DemoBackupDialogs {
public:
    using Verify = std::function<QCoro::Task<bool>(QString password)>;
    virtual ~DemoBackupDialogs() = default;
    // The entered password, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> passwordDialog(bool newPassword, Verify verify) = 0;
    // A question with "Vazgeç" and `confirmLabel`: title and label are Turkish sources,
    // the text is already translated. True for `confirmLabel`.
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) = 0;
};

// Writes the local records into an encrypted backup file and reads one back. Reports
// only through its message; the home's lists change only through the restore callback.
class DemoBackupPageState : public QObject {
    Q_OBJECT
public:
    using RestoreCallback = std::function<QCoro::Task<void>(std::vector<DemoActivity>, std::vector<DemoContact>)>;
    static constexpr qint64 kMaxFileBytes = 10000000;

    DemoBackupPageState(const std::vector<DemoActivity> &activities, const std::vector<DemoContact> &contacts,
                        RestoreCallback restore, DemoBackupDialogs *dialogs, engine::BinaryMessenger *messenger = nullptr,
                        SecureKeyValueStore store = {}, QObject *parent = nullptr);
    ~DemoBackupPageState() override;

    bool busy() const { return m_busy; }
    // Already translated.
    QString message() const { return m_message; }
    std::optional<QString> selectedName() const { return m_selectedName; }
    const std::vector<DemoActivity> &activities() const { return m_activities; }
    const std::vector<DemoContact> &contacts() const { return m_contacts; }

    QCoro::Task<void> createBackup();
    QCoro::Task<void> restoreBackup();

    // "ZARN_X_backup_<ms>_<12 hex>.zarnbackup" from the clock and fresh random bytes.
    static QString newBackupFileName();
    static QString fileTypeLabel();

Q_SIGNALS:
    void changed();

private:
    void setBusy(bool busy);
    void setMessage(const QString &translated);

    const std::vector<DemoActivity> &m_activities;
    const std::vector<DemoContact> &m_contacts;
    RestoreCallback m_restore;
    DemoBackupDialogs *m_dialogs;
    FilePickerClient m_picker;
    SecureKeyValueStore m_store;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);

    bool m_busy = false;
    QString m_message;
    std::optional<QString> m_selectedName;
    QString m_backupText;
};

} // namespace zarn
