#include "app/DictationDelivery.h"

#include "app/TakeRecord.h"
#include "app/TextInjector.h"
#include "app/overlay/OverlayWindowController.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "speech/OCRTextMonitor.h"

#include <QPointer>

namespace {

// What the user dictated never reaches the log: only its length does.
QString lengthOf(const QString &text)
{
    return QStringLiteral("长度=%1").arg(text.size());
}

} // namespace

DictationDelivery::DictationDelivery(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

void DictationDelivery::queueForNextDelivery(const QString &text)
{
    m_pendingNoTargetText = m_pendingNoTargetText ? *m_pendingNoTargetText + QLatin1Char('\n') + text : text;
}

void DictationDelivery::sendToAI(const QString &text)
{
    if (!m_services.sendToAI)
        return;
    m_services.sendToAI(text, [](bool sent) {
        if (sent)
            debugLog(LogTags::app, QStringLiteral("问 AI 发送成功"));
        else
            debugWarning(LogTags::app, QStringLiteral("问 AI 发送失败"));
    });
}

QCoro::Task<> DictationDelivery::handleTranscriptionResult(QString text, std::shared_ptr<TakeRecord> record, bool askAI,
                                                           std::shared_ptr<TextInjector::Hold> hold,
                                                           std::function<bool()> stillShown)
{
    MainThread::expect(LogTags::app, "DictationDelivery::handleTranscriptionResult");
    QString delivered = text;
    const std::optional<QString> earlier = m_pendingNoTargetText;
    if (m_pendingNoTargetText) {
        delivered = *m_pendingNoTargetText + QLatin1Char('\n') + text;
        m_pendingNoTargetText.reset();
        debugLog(LogTags::app, QStringLiteral("合并排队 noTarget 文本，总长度: %1").arg(delivered.size()));
    }
    OverlayWindowController &overlay = m_services.overlay;
    if (delivered.isEmpty()) {
        record->drop();
        overlay.show(OverlayState::noSpeech(), std::nullopt);
        co_return;
    }
    if (text.isEmpty())
        record->drop();
    else
        record->complete(text);

    if (askAI) {
        overlay.show(OverlayState::success(delivered), std::nullopt);
        debugLog(LogTags::app, QStringLiteral("问 AI 模式：发送到 AI App"));
        sendToAI(delivered);
        co_return;
    }

    QPointer<DictationDelivery> self(this);
    const TextInjector::Outcome outcome = co_await m_services.injector.injectText(delivered, hold);
    if (!self)
        co_return;
    if (outcome == TextInjector::Outcome::cancelled) {
        // Escape took it back before it went out: the earlier texts wait on.
        if (earlier)
            queueForNextDelivery(*earlier);
        debugLog(LogTags::app, QStringLiteral("投递已取消，未发送"));
        co_return;
    }
    if (!stillShown()) {
        // A newer dictation has the pill now: this one's outcome leaves it
        // alone. A text the field took in part is not sent again with the
        // next one: it would come twice; its history record keeps it whole.
        if (!TextInjector::injected(outcome) && outcome != TextInjector::Outcome::partlyInserted)
            keepUndelivered(delivered, *hold);
        debugLog(LogTags::app, QStringLiteral("投递结束时新录音已开始，不更新浮窗"));
        co_return;
    }
    if (TextInjector::injected(outcome)) {
        overlay.show(OverlayState::success(delivered), std::nullopt);
        m_services.monitor.startMonitoring(delivered);
        co_return;
    }
    m_services.injector.offer(delivered);
    if (outcome == TextInjector::Outcome::partlyInserted) {
        overlay.show(OverlayState::notWhole(delivered), std::nullopt);
        debugWarning(LogTags::app, QStringLiteral("输入框只收下了部分文字，整段已复制到剪贴板，显示结果面板"));
        co_return;
    }
    overlay.show(OverlayState::noTarget(delivered), std::nullopt);
    debugLog(LogTags::app, QStringLiteral("无输入框聚焦，已复制到剪贴板，显示结果面板"));
}

QCoro::Task<> DictationDelivery::silentInject(QString text, std::shared_ptr<TakeRecord> record)
{
    MainThread::expect(LogTags::app, "DictationDelivery::silentInject");
    if (text.isEmpty()) {
        record->drop();
        debugLog(LogTags::app, QStringLiteral("静默注入：空文本，跳过"));
        co_return;
    }
    record->complete(text);
    QPointer<DictationDelivery> self(this);
    const auto hold = std::make_shared<TextInjector::Hold>();
    const TextInjector::Outcome outcome = co_await m_services.injector.injectText(text, hold);
    if (!self)
        co_return;
    if (TextInjector::injected(outcome)) {
        debugLog(LogTags::app, QStringLiteral("静默注入成功: ") + lengthOf(text));
        co_return;
    }
    if (outcome == TextInjector::Outcome::partlyInserted) {
        // Sent again with the next text, its first part would come twice.
        debugWarning(LogTags::app, QStringLiteral("静默注入只写入了部分文字，不再排队: ") + lengthOf(text));
        co_return;
    }
    keepUndelivered(text, *hold);
}

void DictationDelivery::keepUndelivered(const QString &text, const TextInjector::Hold &hold)
{
    if (hold.sent) {
        // Its keys went out: the target may still take it, so it is never
        // sent again. It stays on the clipboard for the user to paste.
        debugWarning(LogTags::app, QStringLiteral("文本已发出但未确认送达，留在剪贴板，不再排队: ") + lengthOf(text));
        return;
    }
    queueForNextDelivery(text);
    debugWarning(LogTags::app, QStringLiteral("静默注入失败（无焦点），存入待处理: ") + lengthOf(text));
}
