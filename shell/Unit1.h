#pragma once

#include "OpenDialog.h"

#include <QFont>
#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace wavpeek {

// The main window: the report, the size warning, Read wav and Write wav.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Builds the window with its controls; Dialog replaces the file-open dialog when given.
    explicit TForm1(std::unique_ptr<qt::TOpenDialogBase> Dialog = nullptr, QWidget* Parent = nullptr);
    ~TForm1() override;

    // The face of the window's text, 8-point "MS Sans Serif" or its stand-in.
    static QFont FormFont();

    // Read wav shows at most this many report lines, then one saying how many more
    // there were. Enough for any file a person reads line by line, and still shown in
    // well under a second.
    static constexpr int MaxReportLines = 100000;

    QPushButton* Button1;
    QPlainTextEdit* Memo1;
    std::unique_ptr<qt::TOpenDialogBase> OpenDialog1;
    QPushButton* Button2;
    QLabel* Label1;

public slots:
    // Read wav: asks for a file, names it in the caption and reports its chunks.
    void Button1Click();
    // Write wav: writes the test signal to "Sample.wav" in the current directory.
    void Button2Click();
};

}  // namespace wavpeek
