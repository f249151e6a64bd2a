// Read wav of one file in the shown window, timed from the click until the window has
// painted the report. Prints "seconds peak_rss_kib report_lines" on one line.
#include "OpenDialog.h"
#include "Unit1.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Chooses the one file at every showing.
class TFixedDialog final : public wavpeek::qt::TOpenDialogBase {
public:
    explicit TFixedDialog(std::string Path) : Path(std::move(Path)) {}
    bool Execute() override { return true; }
    std::string FileName() const override { return Path; }

private:
    std::string Path;
};

long PeakRssKib()
{
    std::ifstream In("/proc/self/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::strtol(Line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    wavpeek::TForm1 Form1(std::make_unique<TFixedDialog>(argv[1]));
    Form1.show();
    if (!QTest::qWaitForWindowExposed(&Form1))
        return 1;

    const auto Start = std::chrono::steady_clock::now();
    Form1.Button1->click();
    Form1.repaint();
    QCoreApplication::processEvents();
    const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;

    std::printf("%.3f %ld %d\n", Took.count(), PeakRssKib(), Form1.Memo1->blockCount());
    std::fflush(stdout);
    // Teardown of a large report is not what is measured.
    std::_Exit(0);
}
