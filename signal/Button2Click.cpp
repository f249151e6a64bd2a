#include "Unit1.h"

#include "ErrorReport.h"
#include "Errors.h"
#include "TestSignal.h"

namespace wavpeek {

void TForm1::Button2Click()
{
    qt::RunGuarded([] {
        std::string Reason;
        const std::uint16_t Result = WriteTestSignal("Sample.wav", Reason);
        // A file cut short must not pass for a written one; the system's reason says
        // what the user can do about it (a full disk, a quota).
        if (Result == wrHeadWriteError || Result == wrDataWriteError)
            throw TError("Cannot write file \"" + FullPathOf("Sample.wav") + "\"" +
                         (Reason.empty() ? "" : ". " + Reason));
    });
}

}  // namespace wavpeek
