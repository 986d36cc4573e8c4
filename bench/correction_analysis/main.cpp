// Prints the time the correction analysis takes for a long field: a
// 2,000-character text in which the user corrected 20 characters, as the
// screen text comes back (a few characters of window furniture around it).
// Usage: bench_correction_analysis [runs]
#include "BenchMath.h"
#include "speech/CorrectionAnalysis.h"
#include "speech/TextMeasures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

QString chineseText(QRandomGenerator &random, int length)
{
    static const QString common = QStringLiteral(
        "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严");
    QString text;
    for (int i = 0; i < length; ++i)
        text += common.at(random.bounded(common.size()));
    return text;
}

// Median wall-clock and CPU time of one call; the CPU time holds still
// while other work on the machine takes the core away.
struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
};

template<typename F>
Figures measure(int runs, F &&work)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = BenchMath::threadCpuMs();
        work();
        cpu.push_back(BenchMath::threadCpuMs() - cpuBefore);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return {BenchMath::median(wall), BenchMath::median(cpu)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 51;
    QRandomGenerator random(7);
    const QString injected = chineseText(random, 2000);
    QString corrected = injected;
    corrected.replace(1000, 20, chineseText(random, 20));
    const QString framed = QStringLiteral("文件 ") + corrected + QStringLiteral(" 发送");
    pinyinSimilarity(QStringLiteral("热身"), QStringLiteral("热深")); // loads the transliterator once

    bool asked = false;
    const Figures aligned = measure(runs, [&] { asked = analyseCorrection(injected, framed).askService; });
    const Figures unaligned = measure(runs, [&] { analyseCorrection(injected, corrected); });
    out << "correction analysis, 2000-character field, 20-character correction (median of " << runs
        << ", goal < 5 ms):\n"
        << "  screen text with window text around it (aligned): " << aligned.wallMs << " ms, CPU " << aligned.cpuMs
        << " ms" << (asked ? "" : " [the service would not be asked]") << "\n"
        << "  screen text of the field alone:                   " << unaligned.wallMs << " ms, CPU "
        << unaligned.cpuMs << " ms\n";
    return 0;
}
