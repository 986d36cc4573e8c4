/*
 * Paints two fixed screens into 1920×1080 images and scores recognised text against what was
 * painted. Both render functions append each string to lines right after the drawText call that
 * puts it in the image, so picture and reference text stay in step. characterErrorRate later
 * compares recognised lines with that list, code point by code point. The strings are constants
 * with nothing random, so runs can be compared with one another. QPainter can draw text only once
 * a QGuiApplication exists, so that must be created before either render function is called.
 */
#include "ScreenFixture.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace {

struct Window
{
    QRect frame;
    QString title;
    QStringList lines;
    // Chooses more than the colours: a dark window also gets the monospaced font and 24-pixel rows
    // instead of 30.
    bool dark = false;
};

// Sizes are in pixels, not points, so glyph height doesn't depend on the screen's logical DPI and
// rows keep fitting their step.
QFont uiFont(int pixels)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixels);
    return font;
}

QFont terminalFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    // The second family supplies the Chinese glyphs the first one lacks, since the terminal window
    // mixes both scripts.
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")});
    font.setPixelSize(14);
    return font;
}

const QList<Window> &windows()
{
    // Built once, on the first call, and handed out by reference afterwards. The frames must not
    // overlap: windows are painted in list order, so a later one would hide text that is still
    // counted as drawn.
    static const QList<Window> list {
        {QRect(40, 56, 900, 500), QStringLiteral("会议纪要.md - 文本编辑器"),
         {QStringLiteral("产品周会 2024年3月18日 下午两点"),
          QStringLiteral("参会人：王小明、李华、Sarah Chen、David Müller"),
          QStringLiteral("议题一：语音输入法的识别准确率"),
          QStringLiteral("The new hot-word list improved accuracy by 12 percent."),
          QStringLiteral("热词功能上线后，专有名词的错误明显减少。"),
          QStringLiteral("议题二：Linux 桌面版本的发布计划"),
          QStringLiteral("We need X11 support first, Wayland comes later."),
          QStringLiteral("截图上下文必须在两秒半内完成，否则跳过。"),
          QStringLiteral("Action items: update the onboarding guide by Friday."),
          QStringLiteral("下次会议时间：3月25日上午十点，地点三楼会议室。")},
         false},
        {QRect(980, 80, 900, 440), QStringLiteral("项目群聊 - Team Chat"),
         {QStringLiteral("李华：今天的构建又失败了吗？"),
          QStringLiteral("Sarah: The CI pipeline timed out on the OCR tests."),
          QStringLiteral("王小明：我把 Tesseract 的模型换成了 fast 版本。"),
          QStringLiteral("David: Please check the memory usage on 2 cores."),
          QStringLiteral("李华：好的，我下午看一下性能数据。"),
          QStringLiteral("Sarah: Meeting notes are in the shared folder."),
          QStringLiteral("王小明：收到，谢谢大家！")},
         false},
        {QRect(220, 600, 1160, 440), QStringLiteral("user@workstation: ~/parlino"),
         {QStringLiteral("$ git log --oneline -3"),
          QStringLiteral("a1b2c3d Fix clipboard restore after paste"),
          QStringLiteral("e4f5a6b 修复截图压缩的超时问题"),
          QStringLiteral("9c8d7e6 Add Chinese punctuation handling"),
          QStringLiteral("$ ls build/bench"),
          QStringLiteral("bench_screen_context  CMakeFiles  Makefile"),
          QStringLiteral("$ ./bench_screen_context --runs 5"),
          QStringLiteral("loading engines: chi_sim+eng"),
          QStringLiteral("中文识别测试：屏幕文字提取完成"),
          QStringLiteral("$ echo done")},
         true},
    };
    return list;
}

// Sentences the dense screen's lines are made of, two or three to a line.
const QStringList &chineseSentences()
{
    static const QStringList list {
        QStringLiteral("语音输入法需要在嘈杂的环境中保持较高的识别准确率。"),
        QStringLiteral("热词列表上线以后，专有名词的错误明显减少了。"),
        QStringLiteral("截图上下文必须在两秒半以内完成，否则只发送音频。"),
        QStringLiteral("下周一上午十点在三楼会议室讨论发布计划。"),
        QStringLiteral("请把性能数据整理成表格，发到项目群里。"),
        QStringLiteral("用户反馈说快捷键偶尔没有反应，需要排查原因。"),
        QStringLiteral("新版本的安装包比上一版小了大约二十兆。"),
        QStringLiteral("我们决定先支持桌面环境，再考虑移动设备。"),
        QStringLiteral("文档里的示例代码已经全部更新到最新接口。"),
        QStringLiteral("测试机器只有两个处理器核心，内存也不大。"),
        QStringLiteral("识别结果会先经过纠错，再写进当前的输入框。"),
        QStringLiteral("历史记录页面可以按日期和关键字搜索。"),
    };
    return list;
}

const QStringList &englishSentences()
{
    static const QStringList list {
        QStringLiteral("The new hot-word list improved accuracy by twelve percent."),
        QStringLiteral("Please review the pull request before the release on Friday."),
        QStringLiteral("Memory usage stays under one hundred megabytes while idle."),
        QStringLiteral("We need X11 support first, and Wayland comes later."),
        QStringLiteral("The build timed out twice on the slower runner yesterday."),
        QStringLiteral("Screen text is recognised on the device, never uploaded."),
        QStringLiteral("Move the onboarding guide into the shared documents folder."),
        QStringLiteral("Latency from the key press to the pill should be one frame."),
        QStringLiteral("Customers asked for a shortcut that works in every editor."),
        QStringLiteral("Tests run on a private display with a virtual microphone."),
        QStringLiteral("Check the logs for dropped audio chunks after a reconnect."),
        QStringLiteral("The summary goes out to the whole team every Monday."),
    };
    return list;
}

// Shared by both screens, which paint it and record it as their first line.
const QString topBarText = QStringLiteral("活动  文件  编辑  视图  帮助  3月18日 14:05");

// Levenshtein distance with a single row instead of a full table: before pass i, row[j] holds the
// distance from the first i - 1 elements of a to the first j of b. If either input is empty, the
// result is the other's length.
int editDistance(const QList<uint> &a, const QList<uint> &b)
{
    std::vector<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            // Takes the cheapest of dropping a[i - 1], inserting b[j - 1], or matching or
            // replacing. For "ab" against "b" the row goes from 0 1 to 1 1 and then 2 1, so the
            // distance is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // The old row[j] was saved in up before being overwritten; it is the diagonal
            // neighbour of the next column.
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Only U+0020 is removed. UCS-4 gives one element per code point, so a character outside the basic
// plane counts as one error, not two surrogates.
QList<uint> withoutSpaces(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char(' '));
    return s.toUcs4();
}

} // namespace

ScreenFixture ScreenFixture::render()
{
    ScreenFixture fixture;
    fixture.image = QImage(1920, 1080, QImage::Format_RGB32);
    QPainter p(&fixture.image);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient wallpaper(0, 0, 1920, 1080);
    wallpaper.setColorAt(0, QColor(0x3a, 0x5f, 0x8f));
    wallpaper.setColorAt(1, QColor(0x7a, 0x4f, 0x8a));
    // A new QImage has undefined pixels, so the whole area is covered before anything else is
    // drawn.
    p.fillRect(fixture.image.rect(), wallpaper);

    p.fillRect(QRect(0, 0, 1920, 32), QColor(0x20, 0x20, 0x20));
    p.setPen(QColor(0xee, 0xee, 0xee));
    p.setFont(uiFont(15));
    p.drawText(QRect(16, 0, 1900, 32), Qt::AlignVCenter | Qt::AlignLeft, topBarText);
    fixture.lines << topBarText;

    for (const Window &w : windows()) {
        const QColor background = w.dark ? QColor(0x1e, 0x1e, 0x2e) : QColor(0xff, 0xff, 0xff);
        const QColor text = w.dark ? QColor(0xd0, 0xd4, 0xdc) : QColor(0x20, 0x20, 0x20);
        const QColor titleBar = w.dark ? QColor(0x2b, 0x2b, 0x3b) : QColor(0xe8, 0xe8, 0xe8);
        // Drawn before the frame, which then covers all but a strip 4 pixels wide on the right and
        // 6 high at the bottom.
        p.fillRect(w.frame.translated(4, 6), QColor(0, 0, 0, 60)); // shadow
        p.fillRect(w.frame, background);
        const QRect title(w.frame.left(), w.frame.top(), w.frame.width(), 36);
        p.fillRect(title, titleBar);
        p.setPen(w.dark ? QColor(0xe0, 0xe0, 0xe0) : QColor(0x30, 0x30, 0x30));
        p.setFont(uiFont(14));
        p.drawText(title, Qt::AlignCenter, w.title);
        fixture.lines << w.title;

        p.setPen(text);
        p.setFont(w.dark ? terminalFont() : uiFont(15));
        const int step = w.dark ? 24 : 30;
        // QRect::bottom() is top + height - 1. For the editor at top 56 that is 91, so the first
        // row starts at 107 and its ten rows of 30 end at 407, well inside the frame.
        int y = title.bottom() + 16;
        for (const QString &line : w.lines) {
            // Text that doesn't fit this rectangle is clipped, yet the full string is recorded
            // below. A new line must therefore fit the frame's width less 40 pixels, or the error
            // rate would count characters nobody could read.
            p.drawText(QRect(w.frame.left() + 20, y, w.frame.width() - 40, step), Qt::AlignVCenter | Qt::AlignLeft,
                       line);
            fixture.lines << line;
            y += step;
        }
    }
    return fixture;
}

ScreenFixture ScreenFixture::renderDense()
{
    ScreenFixture fixture;
    fixture.image = QImage(1920, 1080, QImage::Format_RGB32);
    fixture.image.fill(QColor(0xff, 0xff, 0xff));
    QPainter p(&fixture.image);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.fillRect(QRect(0, 0, 1920, 32), QColor(0x20, 0x20, 0x20));
    p.setPen(QColor(0xee, 0xee, 0xee));
    p.setFont(uiFont(15));
    p.drawText(QRect(16, 0, 1900, 32), Qt::AlignVCenter | Qt::AlignLeft, topBarText);
    fixture.lines << topBarText;

    p.setPen(QColor(0x20, 0x20, 0x20));
    p.setFont(uiFont(16));
    const QStringList &chinese = chineseSentences();
    const QStringList &english = englishSentences();
    // The rows fill the screen exactly: the last one, i = 39, starts at 40 + 39 × 26 = 1054 and
    // ends at 1080. A larger step or more rows would push text off the image.
    const int step = 26;
    for (int i = 0; i < 40; ++i) {
        QString line;
        // Even rows are Chinese, odd ones English. The offsets are distinct modulo the twelve
        // sentences, so no sentence repeats within a row: row 14 joins sentences 7, 0 and 4. Rows
        // from 24 on repeat the text of rows 0 to 15.
        if (i % 2 == 0)
            line = chinese[(i / 2) % chinese.size()] + chinese[(i / 2 + 5) % chinese.size()]
                   + chinese[(i / 2 + 9) % chinese.size()];
        else
            line = english[(i / 2) % english.size()] + QLatin1Char(' ') + english[(i / 2 + 7) % english.size()];
        p.drawText(QRect(24, 40 + i * step, 1872, step), Qt::AlignVCenter | Qt::AlignLeft, line);
        fixture.lines << line;
    }
    return fixture;
}

double ScreenFixture::characterErrorRate(const QStringList &recognised) const
{
    QList<QList<uint>> candidates;
    for (const QString &r : recognised)
        candidates << withoutSpaces(r);
    qint64 errors = 0, total = 0;
    for (const QString &line : lines) {
        const QList<uint> truth = withoutSpaces(line);
        // Starting at the full length caps a line's errors at its own size, so a line that was
        // missed costs 100 percent and no more. One recognised line may serve several drawn ones,
        // and surplus recognised lines cost nothing.
        int best = int(truth.size());
        for (const QList<uint> &c : candidates)
            best = std::min(best, editDistance(truth, c));
        errors += best;
        total += truth.size();
    }
    // With drawn lines of 10 and 5 characters, one wrong in the first and the second missed, this
    // is (1 + 5) / 15 = 0.4. With nothing drawn the rate is 0 rather than a division by zero.
    return total ? double(errors) / double(total) : 0;
}
