// Saves the history in <folder> over and over until it is killed: used by
// tst_historycrash. Every version it writes holds "record 1" .. "record N",
// newest first. With "once", it adds one record "kept change", says
// "written" once the store has written it, and waits to be killed.
#include "speech/HistoryStore.h"
#include "shared/Settings.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool once = argc == 3 && qstrcmp(argv[2], "once") == 0;
    if (argc != 2 && !once) {
        std::fprintf(stderr, "usage: history_save_loop <folder> [once]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    Settings settings(folder + QStringLiteral("/settings.conf"));
    HistoryStore store(settings, folder);
    if (once) {
        store.waitForPendingWrites(); // a journal found at start is folded in first
        store.addSuccess(QStringLiteral("kept change"), 1.0);
        store.waitForPendingWrites();
        std::printf("written\n");
        std::fflush(stdout);
        return app.exec();
    }

    // Long texts make every write take a while, so that kills land inside one.
    const QString filler = QStringLiteral(" 这是一段用于测试的较长的语音输入文本。").repeated(8);
    auto addNext = [&] {
        store.addSuccess(QStringLiteral("record %1").arg(store.records().size() + 1) + filler, 1.0);
    };
    while (store.records().size() < 2000)
        addNext();
    store.waitForPendingWrites();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        addNext();
        store.waitForPendingWrites();
    }
}
