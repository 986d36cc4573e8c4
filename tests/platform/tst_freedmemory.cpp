#include "TestEnvironment.h"
#include "platform/FreedMemory.h"

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

// What the heap hands back to the system.
class TestFreedMemory : public QObject
{
    Q_OBJECT

    // Bytes the main heap holds from the system.
    static qint64 heapSize() { return qint64(mallinfo2().arena); }

private slots:
    // After a 30 MB block has come and gone, the allocator would keep up to
    // 60 MB of freed memory at the top of a heap; given back promptly, the
    // 20 MB of many small blocks go back as soon as they are freed.
    void freedMemoryGoesBackAtOnce()
    {
        FreedMemory::giveBackPromptly();
        // volatile: the compiler may drop a block that is freed unread.
        void *volatile large = std::malloc(30 << 20);
        std::memset(large, 1, 30 << 20);
        std::free(large);

        constexpr int blockSize = 64 << 10;
        std::vector<void *> blocks(320);
        for (void *&block : blocks) {
            block = std::malloc(blockSize);
            std::memset(block, 1, blockSize);
        }
        const qint64 grown = heapSize();
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
            std::free(*block);
        QVERIFY2(heapSize() < grown - (16 << 20),
                 qPrintable(QStringLiteral("%1 of %2 bytes kept").arg(heapSize()).arg(grown)));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freedmemory.moc"
