#pragma once

#include <string>

class QWidget;

namespace wavpeek::qt {

// A modal choice of one file to read.
class TOpenDialogBase {
public:
    virtual ~TOpenDialogBase() = default;
    // Shows the dialog; true when a file was chosen, false when cancelled.
    virtual bool Execute() = 0;
    // Full path of the file chosen last, as bytes in the locale's encoding.
    virtual std::string FileName() const = 0;
};

// The file-open dialog of the window: filter "*.wav", no title, folder or suffix of its
// own; a typed name of a missing file is returned, a typed folder is entered instead.
// Each showing starts with the path returned last.
class TOpenDialog final : public TOpenDialogBase {
public:
    explicit TOpenDialog(QWidget* Owner = nullptr) : Owner(Owner) {}

    bool Execute() override;
    std::string FileName() const override { return LastFileName; }

private:
    QWidget* Owner;
    std::string LastFileName;
};

}  // namespace wavpeek::qt
